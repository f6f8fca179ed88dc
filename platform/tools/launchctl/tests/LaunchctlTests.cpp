#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "SessionEnvironment.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
using namespace quillfern::launchctl;
namespace fs = std::filesystem;

namespace {

// A private runtime folder for the tool, standing in for the session's own.
struct RuntimeFolder {
    // A UUID in the name keeps each test's folder unique, so concurrent or repeated runs never
    // share a store.
    fs::path path = fs::temp_directory_path() / ("qf-runtime-" + newUuid());
    std::string previous;
    bool had = false;
    RuntimeFolder() {
        fs::create_directories(path);
        // Replacing the mode with owner_all gives 0700, which checkPrivateFolder requires.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
        // The previous value is saved so the destructor can restore it, or unset the variable if
        // it was absent.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            had = true;
            previous = old;
        }
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder() {
        if (had) {
            ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

CommandResult runTool(const std::vector<std::string>& arguments) {
    return SystemRunner().run(LAUNCHCTL_STANDIN, arguments);
}

}  // namespace

TEST(LaunchctlStandIn, SetenvGetenvUnsetenvRoundTrip) {
    RuntimeFolder runtime;
    const std::string tricky =
        "a value with  spaces, \"double\" and 'single' quotes, $HOME, \\ and\na line feed";

    // Before any setenv the store file does not exist; load treats that as empty, so getenv
    // succeeds with no output.
    EXPECT_EQ(runTool({"getenv", "QF_UNKNOWN"}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"setenv", "QF_TRICKY", tricky}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"setenv", "QF_PLAIN", "1.2.3"}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"setenv", "QF_EMPTY", ""}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"getenv", "QF_TRICKY"}), CommandResult(0, tricky + "\n"));
    EXPECT_EQ(runTool({"getenv", "QF_PLAIN"}), CommandResult(0, "1.2.3\n"));
    // An empty value is kept and prints as a bare newline, unlike an unset name, which prints
    // nothing.
    EXPECT_EQ(runTool({"getenv", "QF_EMPTY"}), CommandResult(0, "\n"));

    EXPECT_EQ(runTool({"setenv", "QF_PLAIN", "2.0"}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"getenv", "QF_PLAIN"}), CommandResult(0, "2.0\n"));
    EXPECT_EQ(runTool({"unsetenv", "QF_PLAIN"}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"getenv", "QF_PLAIN"}), CommandResult(0, ""));
    // Unsetting a name that was never set still returns 0.
    EXPECT_EQ(runTool({"unsetenv", "QF_NEVER_SET"}), CommandResult(0, ""));
    EXPECT_EQ(runTool({"getenv", "QF_TRICKY"}), CommandResult(0, tricky + "\n"));

    // The store is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat((runtime.path / "quillfern").c_str(), &st), 0);
    // 0700 comes from makePrivateFolder and 0600 below from save.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((runtime.path / "quillfern" / "launchctl-environment").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(LaunchctlStandIn, ConcurrentSetenvsAllSurvive) {
    RuntimeFolder runtime;
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        // Twelve processes update the same store at once; the results are ignored here and checked
        // afterwards.
        threads.emplace_back([i] { runTool({"setenv", "QF_V" + std::to_string(i), std::to_string(i)}); });
    }
    for (auto& t : threads) t.join();
    // Every value must survive, which depends on StoreLock serialising each load-and-save.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(runTool({"getenv", "QF_V" + std::to_string(i)}).output, std::to_string(i) + "\n");
    }
}

TEST(LaunchctlStandIn, UsageErrorsAndBadNames) {
    RuntimeFolder runtime;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;
    };
    for (const auto& c : std::vector<Case>{
             {{}, 64, "Usage: launchctl <subcommand>"},
             {{"bootstrap"}, 64, "Unrecognized subcommand: bootstrap\n"},
             {{"setenv", "A"}, 64, "Usage: launchctl setenv <key> <value>\n"},
             {{"getenv"}, 64, "Usage: launchctl getenv <key>\n"},
             {{"unsetenv", "A", "B"}, 64, "Usage: launchctl unsetenv <key>\n"},
             {{"setenv", "A=B", "c"}, 1, "launchctl: invalid variable name: A=B\n"},
             {{"setenv", "", "c"}, 1, "launchctl: invalid variable name: \n"},
         }) {
        auto result = runTool(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        // Usage and error text appear in result.output even though run writes them to err.
        EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart);
    }
}

TEST(LaunchctlStandIn, RefusesARuntimeFolderOthersCanReach) {
    RuntimeFolder runtime;
    // Adding group read and execute makes mode & 077 nonzero, so the tool refuses the folder
    // before creating its subfolder.
    fs::permissions(runtime.path, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    auto result = runTool({"setenv", "A", "b"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("isn't a private folder of this user"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(runtime.path / "quillfern"));
}

TEST(UserManagerEnvironment, UsesSystemctlUserAndReadsQuotedValues) {
    auto runner = std::make_shared<FakeRunner>();
    runner->setAnswer("systemctl --user show-environment", {0,
                                                            "HOME=/home/u\n"
                                                            "LANG=C.UTF-8\n"
                                                            "QF_SPACES=$'a b \\'q\\' \"d\" \\\\ end'\n"
                                                            "QF_LINES=$'one\\ntwo\\ttab\\303\\251\\u00e9'\n"
                                                            "QF_DQ=\"x \\$y\"\n"});
    UserManagerEnvironment environment(runner);

    EXPECT_EQ(environment.get("LANG"), "C.UTF-8");
    EXPECT_EQ(environment.get("QF_SPACES"), "a b 'q' \"d\" \\ end");
    EXPECT_EQ(environment.get("QF_LINES"), "one\ntwo\ttab\xC3\xA9\xC3\xA9");
    EXPECT_EQ(environment.get("QF_DQ"), "x $y");
    EXPECT_EQ(environment.get("QF_MISSING"), std::nullopt);

    environment.set("QF_A", "with space");
    environment.unset("QF_A");
    // Five show-environment calls are expected because each get runs systemctl again.
    std::vector<std::vector<std::string>> expected{
        {"systemctl", "--user", "show-environment"},
        {"systemctl", "--user", "show-environment"},
        {"systemctl", "--user", "show-environment"},
        {"systemctl", "--user", "show-environment"},
        {"systemctl", "--user", "show-environment"},
        {"systemctl", "--user", "set-environment", "QF_A=with space"},
        {"systemctl", "--user", "unset-environment", "QF_A"}};
    EXPECT_EQ(runner->calls(), expected);
}

TEST(UserManagerEnvironment, SystemctlFailuresBecomeStatusOneWithItsText) {
    auto runner = std::make_shared<FakeRunner>();
    // This one failing answer is expected to serve both the set and the get below, since both must
    // fail.
    runner->setAnswer("systemctl --user", {1, "Failed to connect to bus: No medium found\n"});
    UserManagerEnvironment environment(runner);
    std::ostringstream out, err;
    EXPECT_EQ(run({"setenv", "QF_A", "b"}, environment, out, err), 1);
    // The trailing newline of systemctl's text is trimmed by failed, and run then adds its own.
    EXPECT_EQ(err.str(), "launchctl: setenv QF_A failed (1): Failed to connect to bus: No medium found\n");
    EXPECT_EQ(run({"getenv", "QF_A"}, environment, out, err), 1);
    // out stays empty because the failing getenv throws before it prints anything.
    EXPECT_EQ(out.str(), "");
}
