#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillfern/BackupStore.hpp"
#include "quillfern/HostsApplier.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/QuillfernPaths.hpp"

namespace quillfern {

// The application's access to the hosts file and the saved profiles. Every call works on the disk
// afresh and blocks its caller; the model runs apply and save off its main thread.
class HostsService {
public:
    // What one load read.
    struct Loaded {
        HostsDocument document;
        std::vector<HostsProfile> profiles;
        std::string text;  // the file's text as read
    };

    std::shared_ptr<HostsApplier> applier;

    HostsService(QuillfernPaths paths, std::shared_ptr<HostsApplier> applier);

    const QuillfernPaths& paths() const { return paths_; }

    // A hosts text from a file (the hosts file, a backup). Throws std::system_error when it can't be
    // read as UTF-8, and std::length_error when it is too large to parse (HostsDocument::parse);
    // a file larger than any text parse reads is refused before it is read.
    static std::string readText(const std::filesystem::path& path);
    // The hosts file's text, as readText reads it.
    std::string currentText() const;
    // The parsed file with the saved profiles merged in; throws when the file can't be read or
    // parsed, as readText.
    Loaded load() const;
    // The profiles of profiles.json; nothing at all when it is missing or damaged in any way.
    std::vector<HostsProfile> savedProfiles() const;
    // Writes profiles.json atomically; throws std::system_error or the JSON coding's error.
    void saveProfiles(const std::vector<HostsProfile>& profiles) const;

    // Checks the text, keeps a copy of the file it replaces and hands the text to the applier.
    // Returns the copy made, or nothing when the file was unreadable or already held the text.
    // Throws HostsApplyError, the backup store's error or the applier's error.
    std::optional<Backup> apply(const std::string& text) const;
    // Refuses a document with an error finding, applies its rendering, then saves the profiles.
    std::optional<Backup> save(const HostsDocument& document,
                               const std::vector<HostsProfile>& profiles) const;

private:
    QuillfernPaths paths_;
};

}  // namespace quillfern
