/*
 * Works out where the app's files live: the hosts file, ~/.zprofile, the LaunchAgents folder and
 * the app's support folder. The default constructor bases them on the user's home, the root
 * constructor lays out the same tree under one folder with root/home as home, and the third takes
 * each path as given.
 */
#include "quillfern/QuillfernPaths.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quillfern {

namespace fs = std::filesystem;

// HOME wins when set and not empty; otherwise the home of the real user id from the password
// database; "/" if that lookup fails, including when the buffer is too small.
fs::path QuillfernPaths::homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

QuillfernPaths::QuillfernPaths() {
    const fs::path home = homeFolder();
    hostsFile = "/etc/hosts";
    zprofile = home / ".zprofile";
    launchAgents = home / "Library" / "LaunchAgents";
    support = home / "Library" / "Application Support" / "Quillfern";
}

QuillfernPaths::QuillfernPaths(const fs::path& root)
    : hostsFile(root / "etc" / "hosts"),
      zprofile(root / "home" / ".zprofile"),
      launchAgents(root / "home" / "Library" / "LaunchAgents"),
      support(root / "home" / "Library" / "Application Support" / "Quillfern") {}

QuillfernPaths::QuillfernPaths(fs::path hostsFile, fs::path zprofile, fs::path launchAgents, fs::path support)
    : hostsFile(std::move(hostsFile)),
      zprofile(std::move(zprofile)),
      launchAgents(std::move(launchAgents)),
      support(std::move(support)) {}

}  // namespace quillfern
