/*
 * Tests SystemRunner, which starts a tool at a given path with its arguments and returns the exit
 * status and the combined output of stdout and stderr. It also tests FakeRunner, which answers
 * from a table keyed by tool name and leading arguments and records every call; DNSFlush run on a
 * FakeRunner; and the code-signing requirement strings from HelperInfo. The SystemRunner tests
 * check spawn failure, output order and size, argument passing, signal state in the child, invalid
 * output, and the process-wide tool path map.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <csignal>
#include <cstdio>

#include "quillfern/CommandRunner.hpp"
#include "quillfern/HelperInfo.hpp"

using namespace quillfern;

TEST(SystemRunner, MissingToolIsStatusMinusOneWithReason) {
    SystemRunner runner;
    // A tool that can't start gives status -1, with the reason as its output instead of a tool's
    // output.
    auto result = runner.run("/nonexistent/tool", {});
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.output.empty());
    EXPECT_FALSE(result.ok());
}

TEST(SystemRunner, StdoutAndStderrShareOnePipeInOrder) {
    SystemRunner runner;
    // Both streams go to one pipe, so lines come out in the order they were written, whatever
    // stream they used.
    auto result = runner.run("/bin/sh", {"-c", "echo out; echo err >&2; echo out2; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out\nerr\nout2\n");
}

TEST(SystemRunner, OutputLargerThanPipeBufferStillFinishes) {
    SystemRunner runner;
    // One MiB is more than a pipe holds, so the runner has to keep reading while the child runs,
    // or the child would block on a full pipe.
    auto result = runner.run("/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\0' a"});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.output.size(), 1048576u);
}

TEST(SystemRunner, ArgumentsPassWithoutShellAndStdinIsNull) {
    SystemRunner runner;
    // With -c, the word after the script becomes $0, so a b, $HOME and 'q' arrive as $1 to $3,
    // unsplit and unexpanded. The cat prints nothing, which shows stdin is at end of file.
    auto result = runner.run("/bin/sh", {"-c", "printf '%s|' \"$@\"; cat", "sh", "a b", "$HOME", "'q'"});
    EXPECT_EQ(result.output, "a b|$HOME|'q'|");
}

TEST(SystemRunner, ToolStartsWithDefaultSignalsWhateverTheCallerSet) {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // An ignored disposition and the signal mask both carry across exec, so the runner has to
    // reset them for the child itself.
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    SystemRunner runner;
    // grep reads its own status file, so the masks it prints are the child's. On Linux, SigBlk
    // comes before SigIgn in that file, which the sscanf below relies on.
    auto result = runner.run("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});

    // Restored before asserting, so a failed check doesn't leave the test process with SIGPIPE
    // ignored or SIGTERM blocked.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
    // Each line is "SigBlk:\t<hex mask>"; bit n-1 stands for signal n.
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2)
        << result.output;
    EXPECT_EQ(blocked & (1ULL << (SIGTERM - 1)), 0u);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u);
}

TEST(SystemRunner, InvalidUtf8OutputIsEmptyButStatusKept) {
    SystemRunner runner;
    // The two octal bytes are not valid UTF-8, so the output is dropped but the exit status is
    // still reported.
    auto result = runner.run("/bin/sh", {"-c", "printf '\\377\\376'; exit 2"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
}

TEST(SystemRunner, ToolPathMapRedirectsOnlyMappedPaths) {
    // The map is process wide, so it is cleared at the end. After that, paths are used as given,
    // and /macos/tool fails to start.
    SystemRunner::setToolPathMap([](const std::string& p) { return p == "/macos/tool" ? "/bin/echo" : p; });
    SystemRunner runner;
    EXPECT_EQ(runner.run("/macos/tool", {"hi"}).output, "hi\n");
    EXPECT_EQ(runner.run("/bin/echo", {"x"}).output, "x\n");
    SystemRunner::setToolPathMap(nullptr);
    EXPECT_EQ(runner.run("/macos/tool", {}).status, -1);
}

TEST(FakeRunner, AnswersByMostSpecificKeyAndRecordsCalls) {
    FakeRunner runner;
    // Keys are a tool's base name plus leading arguments, and the longest matching key wins.
    // launchctl getenv PATH matches "launchctl getenv" rather than "launchctl", and a call with no
    // key returns status 0 and empty output.
    runner.setAnswer("launchctl", {5, "any"});
    runner.setAnswer("launchctl getenv", {0, "/usr/bin"});
    runner.setAnswer("zsh -l -c x", {1, "exact"});
    EXPECT_EQ(runner.run("/bin/launchctl", {"getenv", "PATH"}), CommandResult(0, "/usr/bin"));
    EXPECT_EQ(runner.run("/bin/launchctl", {"setenv", "A", "b"}), CommandResult(5, "any"));
    EXPECT_EQ(runner.run("/bin/zsh", {"-l", "-c", "x"}), CommandResult(1, "exact"));
    EXPECT_EQ(runner.run("/usr/bin/other", {}), CommandResult(0, ""));
    std::vector<std::vector<std::string>> expected{{"launchctl", "getenv", "PATH"},
                                                   {"launchctl", "setenv", "A", "b"},
                                                   {"zsh", "-l", "-c", "x"},
                                                   {"other"}};
    EXPECT_EQ(runner.calls(), expected);
}

TEST(DNSFlush, MessagesPerFailingToolAndBothAlwaysRun) {
    struct Case {
        int dscacheutil, killall;
        std::optional<std::string> message;
    };
    // Both tools run even when the first fails. The message names every tool with a nonzero
    // status, joined by commas, and is nullopt when both succeed.
    for (const auto& c : std::vector<Case>{{0, 0, std::nullopt},
                                           {1, 0, "DNS flush: dscacheutil exited 1"},
                                           {0, -1, "DNS flush: killall exited -1"},
                                           {1, 1, "DNS flush: dscacheutil exited 1, killall exited 1"}}) {
        FakeRunner runner;
        runner.setAnswer("dscacheutil", {c.dscacheutil, ""});
        runner.setAnswer("killall", {c.killall, ""});
        EXPECT_EQ(DNSFlush::run(runner), c.message);
        std::vector<std::vector<std::string>> expected{{"dscacheutil", "-flushcache"},
                                                       {"killall", "-HUP", "mDNSResponder"}};
        EXPECT_EQ(runner.calls(), expected);
    }
}

TEST(HelperInfo, RequirementsNameTheTeam) {
    const std::string team(HelperInfo::teamID());
    EXPECT_EQ(team.size(), 10u);
    EXPECT_EQ(HelperInfo::clientRequirement(),
              "identifier \"com.vandrel.Quillfern\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"" +
                  team + "\"");
    EXPECT_EQ(HelperInfo::helperRequirement(),
              "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"");
}
