#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quillfern/BackupStore.hpp"
#include "quillfern/CommandRunner.hpp"

namespace quillfern {

// The one piece that replaces the hosts file: checks the text, keeps a copy of the old file,
// writes a temporary file beside the real target and renames it over the target, then flushes DNS.
struct HostsWriter {
    static constexpr const char* daemonBackupsFolder = "/Library/Application Support/Quillfern/Backups";

    // As configured (may be a symbolic link); also the path named in messages.
    std::filesystem::path hostsFile;
    BackupStore backups;
    std::shared_ptr<CommandRunner> runner;

    // The daemon's defaults: /etc/hosts, its own backups folder, the real system's runner.
    HostsWriter();
    HostsWriter(std::filesystem::path hostsFile, std::filesystem::path backupsFolder,
                std::shared_ptr<CommandRunner> runner);

    // Absent when the text is in place and the DNS cache was flushed; otherwise the message to show.
    // Blocks for the file work and the flush commands.
    std::optional<std::string> write(const std::string& text) const;

    // Removes the temporary files that interrupted writes left beside the target, and the backups'
    // staged copies; never one that a write is still using.
    void removeLeftovers() const;
};

}  // namespace quillfern
