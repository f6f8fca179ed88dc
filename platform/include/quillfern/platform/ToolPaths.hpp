#pragma once

#include <filesystem>
#include <string>

namespace quillfern::ToolPaths {

// Where the stand-ins for the macOS tools lie on this machine.
struct StandIns {
    std::string dscacheutil;
    std::string killall;
    std::string launchctl;
};

// The stand-ins this build made (or, when configured with QUILLFERN_TOOLS_DIR, that folder's).
StandIns built();
// The stand-ins named dscacheutil, killall and launchctl in one folder.
StandIns inFolder(const std::filesystem::path& folder);

// Exactly "/usr/bin/dscacheutil", "/usr/bin/killall" and "/bin/launchctl" map to their stand-ins;
// every other path is returned as given.
std::string map(const StandIns& standIns, const std::string& path);

// Makes SystemRunner run the stand-ins for those three paths, process-wide. Call once at start-up
// (the application and the daemon do), before any runner runs.
void install(const StandIns& standIns = built());

}  // namespace quillfern::ToolPaths
