#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/BackupStore.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/EnvConfig.hpp"
#include "quillfern/QuillfernPaths.hpp"

namespace quillfern {

// What one environment Apply did.
struct EnvApplyResult {
    bool zprofileChanged = false;  // ~/.zprofile was rewritten
    bool agentChanged = false;     // the agent file was written, or its deletion was attempted
    std::vector<std::string> setNow;
    std::vector<std::string> unsetNow;
    std::vector<std::string> problems;  // one per failed launchctl run

    friend bool operator==(const EnvApplyResult&, const EnvApplyResult&) = default;
};

// The record of the last Apply, stored as environment-last-apply.json.
struct EnvApplyRecord {
    std::chrono::system_clock::time_point date;
    std::optional<EnvConfig> previous;  // the settings stored before that Apply
    std::vector<std::string> appNames;  // what that Apply gave to applications

    friend bool operator==(const EnvApplyRecord&, const EnvApplyRecord&) = default;

    // Pretty-printed JSON, member names sorted, the date in whole seconds UTC; "previous" is left
    // out when absent. Throws std::system_error when a text is not valid UTF-8.
    std::string encoded() const;
    static std::optional<EnvApplyRecord> decode(std::string_view bytes);
};

// Brings the environment settings into effect (the ~/.zprofile block, the login agent, launchctl)
// and keeps what is needed to take them back. Every call is synchronous; the service keeps no
// state beyond its fields.
struct EnvService {
    QuillfernPaths paths;
    std::shared_ptr<CommandRunner> runner;
    std::string launchctl = "/bin/launchctl";

    EnvService(QuillfernPaths paths, std::shared_ptr<CommandRunner> runner);

    std::filesystem::path agentURL() const;
    std::filesystem::path settingsFile() const;
    std::filesystem::path recordFile() const;
    // paths.zprofile with every symbolic link resolved, so a linked file is written at its real
    // place and the link stays.
    std::filesystem::path zprofileTarget() const;
    // The store of the kind "zprofile" or "launchagent".
    BackupStore backups(const std::string& kind) const;

    // Writes the whole file atomically, creating missing folders (with newFolderMode). An existing
    // file keeps its permission bits; a new one gets newFileMode. The defaults are for the files
    // the system owns, which may hold secret values. Throws std::system_error.
    void write(const std::string& data, const std::filesystem::path& location, mode_t newFileMode = 0600,
               mode_t newFolderMode = 0700) const;

    // The stored settings, or nothing when missing, unreadable or undecodable.
    std::optional<EnvConfig> loadConfig() const;
    void saveConfig(const EnvConfig& config) const;
    std::optional<EnvApplyRecord> loadLastApply() const;
    // The body of the ~/.zprofile block, or nothing; throws ZprofileBlock::Problem.
    std::optional<std::vector<std::string>> blockLines() const;
    // The value applications see now, or nothing.
    std::optional<std::string> appValue(const std::string& name) const;

    // Throws HostsApplyError (a variable rule), ZprofileBlock::Problem, or std::system_error of a
    // file, backup or coding step. Failed launchctl runs are problems in the result.
    EnvApplyResult apply(const EnvConfig& config) const;
    // Applies the settings from before the last Apply and deletes the record; returns them.
    EnvConfig undoLastApply() const;
    // Writes the copy's content to ~/.zprofile after backing the current file up.
    void restoreZprofile(const Backup& backup) const;
};

}  // namespace quillfern

template <>
struct std::hash<quillfern::EnvApplyRecord> {
    std::size_t operator()(const quillfern::EnvApplyRecord& record) const noexcept;
};
