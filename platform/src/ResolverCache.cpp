/*
 * Flushes the host's DNS caches when the tool is run with one of two fixed command lines. detect
 * looks for each resolver's socket beneath a root folder. flush runs the flush command for each
 * resolver found and joins any failures into one message. runTool checks the command line and
 * prints usage with status 64 when it doesn't match; a failed flush prints the message and gives
 * status 1.
 */
#include "quillfern/platform/ResolverCache.hpp"

#include <ostream>
#include <system_error>

namespace quillfern::ResolverCache {

namespace {

bool isThere(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload gives false instead of throwing when the path can't be examined.
    return std::filesystem::exists(path, error);
}

// relative_path drops the leading slash, so the result stays under root: root "/tmp/r" with
// "/run/nscd/socket" gives "/tmp/r/run/nscd/socket". Joining the absolute path itself would
// replace root.
std::filesystem::path under(const std::filesystem::path& root, const char* absolute) {
    return root / std::filesystem::path(absolute).relative_path();
}

}  // namespace

Resolvers detect(const std::filesystem::path& root) {
    Resolvers present;
    present.systemdResolved = isThere(under(root, "/run/systemd/resolve/io.systemd.Resolve"));
    present.nscd = isThere(under(root, "/run/nscd/socket"));
    return present;
}

std::optional<std::string> flush(CommandRunner& runner, const Resolvers& present) {
    std::string failures;
    auto attempt = [&](const std::string& tool, const std::vector<std::string>& arguments) {
        CommandResult result = runner.run(tool, arguments);
        if (result.ok()) return;
        if (!failures.empty()) failures += "; ";
        failures += tool + " exited " + std::to_string(result.status);
        // The output is copied, its trailing CR and LF are removed, and it is appended, so several
        // failures stay on one line, e.g. "/usr/sbin/nscd exited 1: text; /usr/bin/resolvectl
        // exited 2".
        if (!result.output.empty()) {
            std::string output = result.output;
            while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
            failures += ": " + output;
        }
    };
    if (present.systemdResolved) attempt("/usr/bin/resolvectl", {"flush-caches"});
    if (present.nscd) attempt("/usr/sbin/nscd", {"--invalidate=hosts"});
    if (failures.empty()) return std::nullopt;
    return failures;
}

int runTool(std::string_view tool, const std::vector<std::string>& arguments, CommandRunner& runner,
            const std::filesystem::path& root, std::ostream& err) {
    constexpr int usageStatus = 64;
    const bool understood =
        (tool == "dscacheutil" && arguments == std::vector<std::string>{"-flushcache"}) ||
        (tool == "killall" && arguments == std::vector<std::string>{"-HUP", "mDNSResponder"});
    if (!understood) {
        err << "usage: " << (tool == "killall" ? "killall -HUP mDNSResponder" : "dscacheutil -flushcache")
            << " (this stand-in only flushes the DNS cache)\n";
        return usageStatus;
    }
    if (auto problem = flush(runner, detect(root))) {
        err << tool << ": " << *problem << "\n";
        return 1;
    }
    return 0;
}

}  // namespace quillfern::ResolverCache
