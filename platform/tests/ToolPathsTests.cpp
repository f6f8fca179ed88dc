#include <gtest/gtest.h>

#include <sstream>

#include "TestFolder.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/platform/ResolverCache.hpp"
#include "quillfern/platform/ToolPaths.hpp"

using namespace quillfern;

namespace {

// Leaves SystemRunner as it found it: running every path as given.
struct ToolMapReset {
    ~ToolMapReset() { SystemRunner::setToolPathMap(nullptr); }
};

}  // namespace

TEST(ToolPaths, OnlyTheThreeMacToolPathsAreMapped) {
    auto standIns = ToolPaths::inFolder("/opt/q");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/dscacheutil", "/opt/q/dscacheutil"},
        {"/usr/bin/killall", "/opt/q/killall"},
        {"/bin/launchctl", "/opt/q/launchctl"},
        {"/bin/zsh", "/bin/zsh"},
        {"/usr/bin/launchctl", "/usr/bin/launchctl"},
        {"/bin/killall", "/bin/killall"},
        {"/usr/bin/../bin/killall", "/usr/bin/../bin/killall"},
        {"/usr/bin/dscacheutil ", "/usr/bin/dscacheutil "},
        {"dscacheutil", "dscacheutil"},
    };
    // Matching is on the exact string: another directory, a path spelled through "..", a trailing
    // space or a bare name passes through unchanged, and only /bin/launchctl is mapped, not
    // /usr/bin/launchctl.
    for (const auto& [path, expected] : cases) EXPECT_EQ(ToolPaths::map(standIns, path), expected) << path;
}

TEST(ToolPaths, InstallingTheMapRedirectsSystemRunner) {
    ToolMapReset reset;
    TestFolder folder;
    writeText(folder / "dscacheutil", "#!/bin/sh\necho \"stand-in $*\"\n");
    std::filesystem::permissions(folder / "dscacheutil", std::filesystem::perms(0755));

    ToolPaths::install(ToolPaths::inFolder(folder.path));
    SystemRunner runner;
    EXPECT_EQ(runner.run("/usr/bin/dscacheutil", {"-flushcache"}),
              CommandResult(0, "stand-in -flushcache\n"));
    // Paths outside the map resolve to themselves.
    EXPECT_EQ(SystemRunner::resolveToolPath("/bin/sh"), "/bin/sh");
}

TEST(ToolPaths, TheBuiltStandInsRunThroughTheMap) {
    ToolMapReset reset;
    auto built = ToolPaths::built();
    for (const auto& path : {built.dscacheutil, built.killall, built.launchctl}) {
        EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
        EXPECT_NE(path.rfind("/usr/bin/", 0), 0u) << path;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    ToolPaths::install();
    SystemRunner runner;
    // Arguments the stand-ins don't serve are a usage error; nothing is flushed.
    CommandResult result = runner.run("/usr/bin/killall", {"-9", "someone"});
    EXPECT_EQ(result.status, 64);
    EXPECT_NE(result.output.find("usage: killall -HUP mDNSResponder"), std::string::npos);
    EXPECT_EQ(runner.run("/usr/bin/dscacheutil", {"-q", "host"}).status, 64);
}

TEST(ResolverCache, FlushesOnlyTheResolversPresent) {
    TestFolder root;
    EXPECT_FALSE(ResolverCache::detect(root.path).systemdResolved);
    EXPECT_FALSE(ResolverCache::detect(root.path).nscd);
    std::filesystem::create_directories(root / "run/systemd/resolve");
    // Detection looks for each resolver's socket file under the given root, so empty files are
    // enough here.
    writeText(root / "run/systemd/resolve/io.systemd.Resolve", "");
    EXPECT_TRUE(ResolverCache::detect(root.path).systemdResolved);
    std::filesystem::create_directories(root / "run/nscd");
    writeText(root / "run/nscd/socket", "");
    EXPECT_TRUE(ResolverCache::detect(root.path).nscd);

    FakeRunner none;
    EXPECT_EQ(ResolverCache::flush(none, {}), std::nullopt);
    // With neither resolver present, nothing is run and no error is returned.
    EXPECT_TRUE(none.calls().empty());

    FakeRunner both;
    EXPECT_EQ(ResolverCache::flush(both, {true, true}), std::nullopt);
    // resolvectl is flushed before nscd.
    EXPECT_EQ(both.calls(), (std::vector<std::vector<std::string>>{{"resolvectl", "flush-caches"},
                                                                   {"nscd", "--invalidate=hosts"}}));

    FakeRunner failing;
    failing.setAnswer("resolvectl", {1, "Access denied\n"});
    failing.setAnswer("nscd", {-1, "No such file or directory"});
    // Every failure is reported, not just the first: each tool's full path and status, output
    // without its trailing newline, joined by "; ", and a start failure shows up as status -1.
    EXPECT_EQ(ResolverCache::flush(failing, {true, true}),
              std::optional<std::string>("/usr/bin/resolvectl exited 1: Access denied; "
                                         "/usr/sbin/nscd exited -1: No such file or directory"));
}

TEST(ResolverCache, TheToolsAcceptOnlyTheFlushCommands) {
    TestFolder root;
    std::filesystem::create_directories(root / "run/nscd");
    writeText(root / "run/nscd/socket", "");
    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {"dscacheutil", {"-flushcache"}, 0},
        {"killall", {"-HUP", "mDNSResponder"}, 0},
        {"dscacheutil", {}, 64},
        {"dscacheutil", {"-flushcache", "x"}, 64},
        {"killall", {"-HUP", "sshd"}, 64},
        {"killall", {"mDNSResponder"}, 64},
    };
    for (const auto& c : cases) {
        FakeRunner runner;
        std::ostringstream err;
        // Accepted arguments lead to exactly one flush command; rejected ones exit 64 without
        // running anything.
        EXPECT_EQ(ResolverCache::runTool(c.tool, c.arguments, runner, root.path, err), c.status) << c.tool;
        EXPECT_EQ(runner.calls().size(), c.status == 0 ? 1u : 0u) << c.tool;
    }

    FakeRunner failing;
    failing.setAnswer("nscd", {2, ""});
    std::ostringstream err;
    // Only nscd's socket exists under this root, so dscacheutil -flushcache flushes nscd alone;
    // nscd's failure makes the tool exit 1 and write the message prefixed with the tool name.
    EXPECT_EQ(ResolverCache::runTool("dscacheutil", {"-flushcache"}, failing, root.path, err), 1);
    EXPECT_EQ(err.str(), "dscacheutil: /usr/sbin/nscd exited 2\n");
}
