/*
 * Redirects fixed tool paths to replacement locations. built takes the locations from build-time
 * macros, and inFolder puts all three under one folder. install hands SystemRunner a mapper that
 * swaps each of the three exact paths for its replacement and passes every other path through
 * unchanged.
 */
#include "quillfern/platform/ToolPaths.hpp"

#include "quillfern/CommandRunner.hpp"

// The build passes the stand-ins' locations; without them a path runs as given.
#ifndef QUILLFERN_DSCACHEUTIL_STANDIN
#define QUILLFERN_DSCACHEUTIL_STANDIN "/usr/bin/dscacheutil"
#endif
#ifndef QUILLFERN_KILLALL_STANDIN
#define QUILLFERN_KILLALL_STANDIN "/usr/bin/killall"
#endif
#ifndef QUILLFERN_LAUNCHCTL_STANDIN
#define QUILLFERN_LAUNCHCTL_STANDIN "/bin/launchctl"
#endif

namespace quillfern::ToolPaths {

StandIns built() {
    return {QUILLFERN_DSCACHEUTIL_STANDIN, QUILLFERN_KILLALL_STANDIN, QUILLFERN_LAUNCHCTL_STANDIN};
}

StandIns inFolder(const std::filesystem::path& folder) {
    return {(folder / "dscacheutil").string(), (folder / "killall").string(),
            (folder / "launchctl").string()};
}

std::string map(const StandIns& standIns, const std::string& path) {
    if (path == "/usr/bin/dscacheutil") return standIns.dscacheutil;
    if (path == "/usr/bin/killall") return standIns.killall;
    if (path == "/bin/launchctl") return standIns.launchctl;
    return path;
}

void install(const StandIns& standIns) {
    // The lambda captures standIns by value, so the caller's object need not outlive the install.
    SystemRunner::setToolPathMap([standIns](const std::string& path) { return map(standIns, path); });
}

}  // namespace quillfern::ToolPaths
