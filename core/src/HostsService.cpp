/*
 * Loads, checks and writes the hosts file and the profiles saved beside it. load reads the hosts
 * text, refusing one whose size on disk is too large, parses it and merges the document with the
 * profiles saved as JSON. save checks the document, renders it with the profiles, applies the text
 * and only then stores the profiles. apply refuses text with a write problem, only flushes the
 * applier when the file already holds the same text, and otherwise backs up the current text
 * before the applier writes the new one.
 */
#include "quillfern/HostsService.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "quillfern/FileIO.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Utf8.hpp"

namespace quillfern {

namespace {

std::string readUtf8(const std::filesystem::path& path) {
    std::string bytes = readFile(path);
    if (!isValidUtf8(bytes)) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), path.string());
    }
    return bytes;
}

// A text too large to parse is refused before it is read (which would take all its size in memory).
// The size is a hint only: parse judges the text that is read.
std::string readUnlessTooLarge(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // When the size can't be found the check is skipped and the read still goes ahead.
    if (!error) HostsDocument::checkSize(size);
    return readUtf8(path);
}

}  // namespace

HostsService::HostsService(QuillfernPaths paths, std::shared_ptr<HostsApplier> applier)
    : applier(std::move(applier)), paths_(std::move(paths)) {}

std::string HostsService::readText(const std::filesystem::path& path) {
    std::string text = readUnlessTooLarge(path);
    // Unlike load, which leaves the text to parse, the text read here is checked whole.
    HostsDocument::checkText(text);
    return text;
}

std::string HostsService::currentText() const {
    return readText(paths_.hostsFile);
}

HostsService::Loaded HostsService::load() const {
    std::string text = readUnlessTooLarge(paths_.hostsFile);
    HostsDocument document = HostsDocument::parse(text);
    std::vector<HostsProfile> profiles = document.merge(savedProfiles());
    return {std::move(document), std::move(profiles), std::move(text)};
}

std::vector<HostsProfile> HostsService::savedProfiles() const {
    // A missing or unreadable profiles file, or JSON that isn't a list of profiles, gives no
    // profiles rather than an error.
    try {
        return nlohmann::json::parse(readFile(paths_.profilesFile())).get<std::vector<HostsProfile>>();
    } catch (const std::exception&) {
        return {};
    }
}

void HostsService::saveProfiles(const std::vector<HostsProfile>& profiles) const {
    std::error_code error;
    std::filesystem::create_directories(paths_.support, error);
    if (error) throw std::system_error(error, paths_.support.string());
    // nlohmann::json keeps object keys sorted; 2-space indentation is the pretty form.
    const std::string bytes = nlohmann::json(profiles).dump(2);
    writeFileAtomically(paths_.profilesFile(), bytes);
}

std::optional<Backup> HostsService::apply(const std::string& text) const {
    if (auto problem = HostsCheck::writeProblem(text, HostsCheck::writeLimit))
        throw HostsApplyError(*problem);

    std::optional<std::string> current;
    // A hosts file that can't be read or isn't UTF-8 leaves current empty, so no backup is saved
    // and the write still goes ahead.
    try {
        current = readUtf8(paths_.hostsFile);
    } catch (const std::exception&) {
    }
    if (current == text) {
        applier->flush();
        return std::nullopt;
    }

    std::optional<Backup> backup;
    if (current) backup = paths_.hostsBackups().save(*current, std::chrono::system_clock::now());
    applier->write(text);
    return backup;
}

std::optional<Backup> HostsService::save(const HostsDocument& document,
                                         const std::vector<HostsProfile>& profiles) const {
    for (const auto& issue : HostsCheck::check(document, profiles)) {
        // Only error-level issues stop the save; the other issues pass.
        if (issue.level == HostsIssue::Level::error) throw HostsApplyError(issue.message);
    }
    auto backup = apply(document.render(profiles));
    // Profiles are stored only after apply returns, so a refused write leaves the saved profiles
    // unchanged.
    saveProfiles(profiles);
    return backup;
}

}  // namespace quillfern
