#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfern {

// One backup copy on disk.
struct Backup {
    std::filesystem::path url;
    // The date passed to save, or for a listed copy the date read from its name (whole seconds).
    std::chrono::system_clock::time_point date;

    Backup() = default;
    Backup(std::filesystem::path url, std::chrono::system_clock::time_point date)
        : url(std::move(url)), date(date) {}

    std::string id() const { return url.string(); }
    // The file name with its extension.
    std::string name() const { return url.filename().string(); }

    friend bool operator==(const Backup&, const Backup&) = default;
};

// A folder of backup copies of one kind, named kind + " " + local "yyyy-MM-dd HHmmss" stamp (+ " n"
// on a clash) + ".txt". Holds nothing open: every call works on the folder as it is on disk.
struct BackupStore {
    std::filesystem::path folder;
    std::string kind;
    long keep = 50;

    BackupStore() = default;
    BackupStore(std::filesystem::path folder, std::string kind, long keep)
        : folder(std::move(folder)), kind(std::move(kind)), keep(keep) {}

    // Creates the folder when missing (mode 0700, parents as usual), writes the text under a free
    // name and prunes. Throws std::system_error when the folder can't be created or the copy can't
    // be written.
    Backup save(const std::string& text, std::chrono::system_clock::time_point date) const;
    // Deletes all but the newest keep copies that save() named (isCopyName), and the leftovers
    // below; failed deletions are ignored.
    void prune() const;
    // Deletes the staged copies that interrupted saves left behind (isStagedName), never one a
    // save is using.
    void removeLeftovers() const;
    // Whether the name is exactly one that save() gives a copy, or its staged file.
    bool isCopyName(const std::string& name) const;
    bool isStagedName(const std::string& name) const;
    // The copies of this kind, newest first; an unreadable or missing folder gives none.
    std::vector<Backup> list() const;
    // The copy's text; throws std::system_error when unreadable or not UTF-8.
    std::string read(const Backup& backup) const;

    // The stamp of a date in the current local time zone, and back (strict; nothing when the text
    // is no stamp).
    static std::string stamp(std::chrono::system_clock::time_point date);
    static std::optional<std::chrono::system_clock::time_point> parseStamp(const std::string& text);
};

}  // namespace quillfern

template <>
struct std::hash<quillfern::Backup> {
    std::size_t operator()(const quillfern::Backup& backup) const noexcept {
        std::size_t a = std::hash<std::string>()(backup.url.string());
        std::size_t b = std::hash<long long>()(backup.date.time_since_epoch().count());
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
