#pragma once

#include <filesystem>

#include "quillfern/BackupStore.hpp"

namespace quillfern {

// The four locations the system works with, and the ones derived from the support folder.
struct QuillfernPaths {
    std::filesystem::path hostsFile;
    std::filesystem::path zprofile;
    std::filesystem::path launchAgents;  // a folder
    std::filesystem::path support;       // a folder

    // The standard locations: /etc/hosts and the current user's home folder.
    QuillfernPaths();
    // The same tree laid under a root folder: root/etc/hosts, root/home/.zprofile, ...
    explicit QuillfernPaths(const std::filesystem::path& root);
    QuillfernPaths(std::filesystem::path hostsFile, std::filesystem::path zprofile,
                   std::filesystem::path launchAgents, std::filesystem::path support);

    std::filesystem::path backupsFolder() const { return support / "Backups"; }
    std::filesystem::path environmentFile() const { return support / "environment.json"; }
    std::filesystem::path profilesFile() const { return support / "profiles.json"; }
    // The user's copies of the hosts file.
    BackupStore hostsBackups() const { return BackupStore(backupsFolder() / "hosts", "hosts", 50); }

    // The current user's home folder: $HOME, or the account's entry when that is unset.
    static std::filesystem::path homeFolder();
};

}  // namespace quillfern
