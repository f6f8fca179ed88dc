#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/CommandRunner.hpp"

namespace quillfern::ResolverCache {

// The caching resolvers this machine runs.
struct Resolvers {
    bool systemdResolved = false;
    bool nscd = false;
};

// Looks for the running resolvers' sockets under root ("/" on a real system).
Resolvers detect(const std::filesystem::path& root = "/");

// Empties the cache of each resolver present (systemd-resolved, then nscd's hosts table). Absent on
// success, including when there is nothing to flush; otherwise what failed.
std::optional<std::string> flush(CommandRunner& runner, const Resolvers& present);

// The whole of the stand-in "dscacheutil -flushcache" and "killall -HUP mDNSResponder": checks the
// arguments (anything else is a usage error, status 64), flushes, and returns the exit status,
// writing any failure to err.
int runTool(std::string_view tool, const std::vector<std::string>& arguments, CommandRunner& runner,
            const std::filesystem::path& root, std::ostream& err);

}  // namespace quillfern::ResolverCache
