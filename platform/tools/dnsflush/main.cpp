// The stand-ins for "dscacheutil -flushcache" and "killall -HUP mDNSResponder": both flush the
// resolver caches this machine has. Which one runs is chosen by the build (QUILLFERN_TOOL_NAME).
#include <iostream>

#include "quillfern/CommandRunner.hpp"
#include "quillfern/platform/ResolverCache.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    quillfern::SystemRunner runner;
    return quillfern::ResolverCache::runTool(QUILLFERN_TOOL_NAME, arguments, runner, "/", std::cerr);
}
