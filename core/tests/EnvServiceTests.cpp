/*
 * Integration tests of `EnvService` against a temporary root, with a `FakeRunner` in place of the
 * real launchctl runner. As the tests show, an Apply checks the settings and reads ~/.zprofile
 * first, then copies each file it will replace into backups. It then writes the zprofile block and
 * writes or removes the login agent, runs launchctl setenv and unsetenv, and finally saves the
 * settings and an apply record. The record keeps the settings from before the Apply and the names
 * given to applications. Later Applies use it to decide what to unset, and undo uses it to go
 * back. `WhatSurvivesAnApplyThatEndsEarly` pins down the order of these steps by failing each one
 * in turn.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "quillfern/EnvAgent.hpp"
#include "quillfern/EnvService.hpp"
#include "quillfern/FileIO.hpp"
#include "quillfern/HostsApplier.hpp"
#include "quillfern/Uuid.hpp"
#include "quillfern/ZprofileBlock.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {

// Unlike the helper in the rules tests, every variable built here is on.
EnvVariable var(std::string name, std::string value, bool apps = true, bool shells = true) {
    return EnvVariable{newUuid(), std::move(name), std::move(value), true, apps, shells, false, ""};
}

// Returns only the permission and special bits; a failed stat gives 07777, which no expectation
// uses.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// Writes in binary mode so bytes such as Latin-1 text arrive unchanged, and creates the parent
// folders first.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Turns a file that can't be read into nullopt, so a missing file can be compared like any other.
std::optional<std::string> contents(const fs::path& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A folder that can't be replaced by a file: makes writing at its place fail, also as root.
void blockWith(const fs::path& path) {
    // The inner folder keeps the directory non-empty.
    fs::create_directories(path / "occupied");
}

// Each test gets its own root under the temp folder. All service paths come from
// `QuillfernPaths(root)`, and the runner is shared so the test can inspect the commands it was
// given.
class EnvServiceTest : public ::testing::Test {
public:
    fs::path root = fs::temp_directory_path() / ("qf-env-" + newUuid());
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    EnvService service{QuillfernPaths(root), runner};

    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }

    fs::path zprofile() const { return service.paths.zprofile; }
    // Counts the backups of one kind, "zprofile" or "launchagent".
    size_t copies(const std::string& kind) const { return service.backups(kind).list().size(); }
    // Copies made within one second list by name, not by age: look for the content.
    std::optional<Backup> copyHolding(const std::string& kind, const std::string& text) const {
        // Backups are compared by their bytes read back, which is what tells copies made in the
        // same second apart.
        for (const auto& backup : service.backups(kind).list()) {
            if (readFile(backup.url) == text) return backup;
        }
        return std::nullopt;
    }
    // Every file under the root, with its bytes.
    std::map<std::string, std::string> tree() const {
        // Only regular files are listed, so a socket or an empty folder doesn't show up; used to
        // prove that nothing was written.
        std::map<std::string, std::string> files;
        for (auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
        }
        return files;
    }

    // One variable for both sides, a shell-only value holding a quote and an application-only
    // value holding a space, so both renderings and quoting are exercised.
    static EnvConfig appsAndShells() {
        EnvConfig config = EnvConfig::initial();
        config.variables = {var("A", "1"), var("SHELL_ONLY", "it's", false, true),
                            var("APP_ONLY", "x y", true, false)};
        return config;
    }
};

}  // namespace

// The initial settings give no shell line and no application variable. So nothing runs and neither
// the zprofile nor the agent appears; the only two files are the settings and the record.
TEST_F(EnvServiceTest, FirstApplyOfNothingWritesOnlyTheSettingsAndTheRecord) {
    const EnvConfig config = EnvConfig::initial();
    const EnvApplyResult result = service.apply(config);
    EXPECT_EQ(result, EnvApplyResult{});
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_FALSE(fs::exists(zprofile()));
    EXPECT_FALSE(fs::exists(service.agentURL()));
    EXPECT_EQ(tree().size(), 2u);

    EXPECT_EQ(service.loadConfig(), config);
    auto record = service.loadLastApply();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->previous, std::nullopt);
    EXPECT_TRUE(record->appNames.empty());
    // With no earlier settings, the record leaves out the "previous" key rather than storing null.
    EXPECT_FALSE(nlohmann::json::parse(readFile(service.recordFile())).contains("previous"));

    // The system's own files may hold secret values: the owner's alone.
    EXPECT_EQ(modeOf(service.settingsFile()), 0600u);
    EXPECT_EQ(modeOf(service.recordFile()), 0600u);
    EXPECT_EQ(modeOf(service.paths.support), 0700u);
}

// `setNow` follows the order of the application variables, with PATH last. The values reach
// launchctl unquoted, as separate arguments, and `PathEntry()` here is the placeholder.
TEST_F(EnvServiceTest, ApplyWritesTheBlockTheAgentAndSetsVariablesNow) {
    EnvConfig config = appsAndShells();
    config.managePath = true;
    config.path = {PathEntry(newUuid(), "/opt/bin", true), PathEntry()};
    const EnvApplyResult result = service.apply(config);

    EXPECT_TRUE(result.zprofileChanged);
    EXPECT_TRUE(result.agentChanged);
    EXPECT_EQ(result.setNow, (std::vector<std::string>{"A", "APP_ONLY", "PATH"}));
    EXPECT_TRUE(result.unsetNow.empty());
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(runner->calls(),
              (std::vector<std::vector<std::string>>{
                  {"launchctl", "setenv", "A", "1"},
                  {"launchctl", "setenv", "APP_ONLY", "x y"},
                  {"launchctl", "setenv", "PATH", "/opt/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));

    // The block is written as `ZprofileBlock::apply` renders it onto an empty file, and
    // `blockLines` reads the same lines back.
    EXPECT_EQ(readFile(zprofile()), ZprofileBlock::apply(config.zprofileLines(), ""));
    EXPECT_EQ(service.blockLines(), config.zprofileLines());
    // It may hold secret values: a new one is the owner's alone.
    EXPECT_EQ(modeOf(zprofile()), 0600u);
    EXPECT_EQ(readFile(service.agentURL()), EnvAgent::plistData(config.appVariables(), "/bin/launchctl"));
    EXPECT_EQ(modeOf(service.agentURL()), 0600u);
    EXPECT_EQ(modeOf(service.paths.launchAgents), 0700u);
    // Nothing was there before: nothing to copy.
    EXPECT_EQ(copies("zprofile"), 0u);
    EXPECT_EQ(copies("launchagent"), 0u);
    EXPECT_EQ(service.loadLastApply()->appNames, (std::vector<std::string>{"A", "APP_ONLY", "PATH"}));
}

// The second Apply finds both files already holding what it would write, so it neither rewrites
// nor copies them. It still runs setenv for each application variable: two runs per Apply, four in
// all.
TEST_F(EnvServiceTest, SecondApplyOfTheSameSettingsOnlyRewritesSettingsAndRecord) {
    const EnvConfig config = appsAndShells();
    put(zprofile(), "export MINE=1\n");
    service.apply(config);
    // The user's own zprofile was copied once, on the first Apply, before the block was added to
    // it.
    ASSERT_EQ(copies("zprofile"), 1u);
    EXPECT_TRUE(copyHolding("zprofile", "export MINE=1\n"));
    const std::string shell = readFile(zprofile());
    const std::string agent = readFile(service.agentURL());

    const EnvApplyResult second = service.apply(config);
    EXPECT_FALSE(second.zprofileChanged);
    EXPECT_FALSE(second.agentChanged);
    EXPECT_EQ(second.setNow, (std::vector<std::string>{"A", "APP_ONLY"}));
    EXPECT_TRUE(second.unsetNow.empty());
    EXPECT_EQ(runner->calls().size(), 4u);
    EXPECT_EQ(readFile(zprofile()), shell);
    EXPECT_EQ(readFile(service.agentURL()), agent);
    EXPECT_EQ(copies("zprofile"), 1u);
    EXPECT_EQ(copies("launchagent"), 0u);
    // The record of the second Apply keeps the settings of the first as "previous".
    EXPECT_EQ(service.loadLastApply()->previous, config);
}

// A zprofile that already exists keeps its mode when the block is added; only new files get 0600.
TEST_F(EnvServiceTest, AnExistingZprofileKeepsItsPermissions) {
    put(zprofile(), "export MINE=1\n");
    ::chmod(zprofile().c_str(), 0644);
    EXPECT_TRUE(service.apply(appsAndShells()).zprofileChanged);
    EXPECT_EQ(modeOf(zprofile()), 0644u);
}

// Settings that the block or the agent could not carry as they stand: refused before anything
// is read or written, while the same text where it can be written applies.
TEST_F(EnvServiceTest, ApplyRefusesWhatTheFilesCannotCarry) {
    // A folder with a line break is refused only when it is on and PATH goes to shells. A control
    // character is refused only in what goes to the agent. Every refusal is a `HostsApplyError`,
    // thrown before any file changes or any command runs.
    const std::string pathMessage =
        "A PATH folder has a line break in its name, which ~/.zprofile can't hold; remove it or switch "
        "it off on the PATH page";
    auto agentMessage = [](const std::string& name) {
        return "\u201C" + name +
               "\u201D has a control character in its value (such as ESC or a carriage return), which the "
               "login agent can't hold";
    };
    auto pathWith = [](const std::string& folder, bool enabled, bool apps, bool shells) {
        EnvConfig config = EnvConfig::initial();
        config.managePath = true;
        config.pathForApps = apps;
        config.pathForShells = shells;
        config.path = {PathEntry(newUuid(), folder, enabled), PathEntry()};
        return config;
    };
    auto withVariable = [](EnvVariable variable) {
        EnvConfig config = EnvConfig::initial();
        config.variables = {var("A", "1"), std::move(variable)};
        return config;
    };

    struct Row {
        const char* name;
        EnvConfig config;
        std::optional<std::string> refusal;
    };
    const std::vector<Row> rows = {
        {"folder with a line break, for shells", pathWith("/tmp/a\nb", true, false, true), pathMessage},
        {"folder with a line break, for both", pathWith("/tmp/a\nb", true, true, true), pathMessage},
        {"folder with a line break, switched off", pathWith("/tmp/a\nb", false, true, true), std::nullopt},
        {"folder with a line break, for apps only", pathWith("/tmp/a\nb", true, true, false), std::nullopt},
        {"folder with ESC, for apps", pathWith("/tmp/\x1B", true, true, false), agentMessage("PATH")},
        {"ESC in an app value", withVariable(var("COLOR", "\x1B[1m", true, false)), agentMessage("COLOR")},
        {"CR in an app value", withVariable(var("CR", "a\rb", true, true)), agentMessage("CR")},
        {"ESC in a shell value", withVariable(var("COLOR", "\x1B[1m", false, true)), std::nullopt},
    };
    // Each row starts from a fresh root holding a user zprofile, so comparing with `before` shows
    // that nothing at all was touched.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        put(zprofile(), "export MINE=1\n");
        const auto before = tree();
        // The runner is shared by all rows, so the count is taken before each row and compared
        // after it.
        const size_t runs = runner->calls().size();
        if (row.refusal) {
            try {
                service.apply(row.config);
                ADD_FAILURE() << "applied";
            } catch (const HostsApplyError& error) {
                EXPECT_EQ(std::string(error.what()), *row.refusal);
            }
            EXPECT_EQ(tree(), before);
            EXPECT_EQ(runner->calls().size(), runs);
        } else {
            service.apply(row.config);
            // The block still has its one pair of markers, and the agent reads back what was set.
            EXPECT_EQ(service.blockLines().value_or(std::vector<std::string>{}), row.config.zprofileLines());
            const auto agent = contents(service.agentURL());
            // The agent's variable count is checked against what the settings give applications.
            if (agent) {
                EXPECT_EQ(EnvAgent::parse(*agent)->size(), row.config.appVariables().size());
            }
        }
    }
}

// The names to unset are those given to applications by the last Apply that are no longer given
// now. So a rename sets B and unsets A, and the old agent is copied before it is replaced.
TEST_F(EnvServiceTest, RenamingAndRemovingApplicationVariablesUnsetsTheOldNames) {
    EnvConfig config = EnvConfig::initial();
    config.variables = {var("A", "1", true, false)};
    service.apply(config);
    const std::string firstAgent = readFile(service.agentURL());

    config.variables[0].name = "B";
    EnvApplyResult renamed = service.apply(config);
    EXPECT_EQ(renamed.setNow, std::vector<std::string>{"B"});
    EXPECT_EQ(renamed.unsetNow, std::vector<std::string>{"A"});
    EXPECT_TRUE(renamed.agentChanged);
    EXPECT_TRUE(copyHolding("launchagent", firstAgent));

    // Turning the last application variable off removes the agent after copying it.
    const std::string secondAgent = readFile(service.agentURL());
    config.variables[0].enabled = false;
    // With no application variable left, the agent file is deleted rather than emptied, after a
    // second copy is kept.
    EnvApplyResult off = service.apply(config);
    EXPECT_TRUE(off.setNow.empty());
    EXPECT_EQ(off.unsetNow, std::vector<std::string>{"B"});
    EXPECT_TRUE(off.agentChanged);
    EXPECT_FALSE(off.zprofileChanged);
    EXPECT_FALSE(fs::exists(service.agentURL()));
    EXPECT_EQ(copies("launchagent"), 2u);
    EXPECT_TRUE(copyHolding("launchagent", secondAgent));
    // Backups hold the same values as the agent, so copies are 0600 in a 0700 folder.
    EXPECT_EQ(modeOf(service.backups("launchagent").list().front().url), 0600u);
    EXPECT_EQ(modeOf(service.backups("launchagent").folder), 0700u);
}

// Without a record, the previous application names come from the saved settings, so the shell-only
// SHELL is not unset. The record then stores those settings as `previous`.
TEST_F(EnvServiceTest, PreviousNamesComeFromTheSettingsWhenThereIsNoRecord) {
    EnvConfig old = EnvConfig::initial();
    old.variables = {var("OLD", "1", true, false), var("SHELL", "2", false, true)};
    service.saveConfig(old);
    const EnvApplyResult result = service.apply(EnvConfig::initial());
    EXPECT_EQ(result.unsetNow, std::vector<std::string>{"OLD"});
    EXPECT_EQ(service.loadLastApply()->previous, old);

    // A record wins over the settings file.
    old.variables[0].name = "OTHER";
    service.saveConfig(old);
    EXPECT_TRUE(service.apply(EnvConfig::initial()).unsetNow.empty());
}

// A launchctl run that exits nonzero, or with -1 when it can't start, becomes a problem naming the
// verb, the variable and the code. That name is left out of `setNow` or `unsetNow`, and the Apply
// goes on to save the settings and a record that still lists A.
TEST_F(EnvServiceTest, FailedLaunchctlRunsBecomeProblemsAndTheApplyGoesOn) {
    EnvConfig first = EnvConfig::initial();
    first.variables = {var("GONE", "1", true, false), var("GONE2", "1", true, false)};
    service.apply(first);

    runner->setAnswer("launchctl setenv A 1", CommandResult(3, "boom"));
    runner->setAnswer("launchctl unsetenv GONE", CommandResult(-1, "cannot start"));
    service.launchctl = "/opt/tools/launchctl";
    EnvConfig config = EnvConfig::initial();
    config.variables = {var("A", "1", true, false), var("B", "2", true, false)};
    const EnvApplyResult result = service.apply(config);
    EXPECT_EQ(result.problems, (std::vector<std::string>{"launchctl setenv A failed (3)",
                                                         "launchctl unsetenv GONE failed (-1)"}));
    EXPECT_EQ(result.setNow, std::vector<std::string>{"B"});
    EXPECT_EQ(result.unsetNow, std::vector<std::string>{"GONE2"});
    EXPECT_EQ(service.loadConfig(), config);
    EXPECT_EQ(service.loadLastApply()->appNames, (std::vector<std::string>{"A", "B"}));
    // The agent names the tool path it was given.
    EXPECT_NE(readFile(service.agentURL()).find("/opt/tools/launchctl setenv A '1'"), std::string::npos);
}

// `zprofileTarget` resolves the link. The block is written into the target, which keeps its 0640
// mode, and the link itself stays. The block follows the user's text after one blank line.
TEST_F(EnvServiceTest, ALinkedZprofileKeepsTheLinkAndTheTargetsPermissions) {
    const fs::path real = root / "dotfiles" / "zprofile";
    put(real, "export MINE=1\n");
    ::chmod(real.c_str(), 0640);
    fs::create_directories(zprofile().parent_path());
    fs::create_symlink("../dotfiles/zprofile", zprofile());

    EXPECT_EQ(service.zprofileTarget(), fs::weakly_canonical(real));
    service.apply(appsAndShells());
    EXPECT_TRUE(fs::is_symlink(zprofile()));
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_TRUE(readFile(real).starts_with("export MINE=1\n\n# >>> Quillfern environment"));
    EXPECT_TRUE(copyHolding("zprofile", "export MINE=1\n"));

    // A link whose target does not exist yet: the target is created, the link stays.
    fs::remove(zprofile());
    // A link to a file that doesn't exist yet: the target is created, even inside a missing
    // folder.
    fs::create_symlink(root / "dotfiles" / "new" / "zprofile", zprofile());
    EnvConfig config = appsAndShells();
    config.variables[0].value = "2";
    EXPECT_TRUE(service.apply(config).zprofileChanged);
    EXPECT_TRUE(fs::is_symlink(zprofile()));
    EXPECT_EQ(readFile(root / "dotfiles" / "new" / "zprofile"),
              ZprofileBlock::apply(config.zprofileLines(), ""));
}

// The copy is made from the raw bytes, so text that isn't UTF-8 survives. Restoring it first
// copies the current file, so the version with the block becomes a backup too.
TEST_F(EnvServiceTest, AZprofileThatIsNotTextIsCopiedAsBytesBeforeItChanges) {
    const std::string latin1 = "# caf\xE9\nexport A=1\n";
    put(zprofile(), latin1);
    service.apply(appsAndShells());
    EXPECT_TRUE(copyHolding("zprofile", latin1));
    const std::string written = readFile(zprofile());
    EXPECT_TRUE(written.starts_with(latin1 + "\n"));
    // The copy restores the user's bytes exactly.
    service.restoreZprofile(*copyHolding("zprofile", latin1));
    EXPECT_EQ(readFile(zprofile()), latin1);
    EXPECT_TRUE(copyHolding("zprofile", written));
}

TEST_F(EnvServiceTest, AZprofileThatCannotBeReadIsNeverReplaced) {
    // A socket in its place can't be opened, even by root, yet a rename could replace it.
    fs::create_directories(zprofile().parent_path());
    // A bound socket is a non-regular file that opening fails on, so reading the zprofile throws
    // `std::system_error` before any copy or write.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(zprofile().string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, zprofile().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    EXPECT_THROW(service.apply(appsAndShells()), std::system_error);
    EXPECT_TRUE(fs::is_socket(zprofile()));
    // The socket isn't a regular file, so an empty tree means that no settings, record or backup
    // was written.
    EXPECT_TRUE(tree().empty());
    EXPECT_TRUE(runner->calls().empty());

    put(root / "copy.txt", "export X=1\n");
    // Restore fails the same way, whether the copy exists or not, and leaves the socket in place.
    EXPECT_THROW(service.restoreZprofile(Backup(root / "copy.txt", {})), std::system_error);
    EXPECT_TRUE(fs::is_socket(zprofile()));
    EXPECT_THROW(service.restoreZprofile(Backup(root / "nothing", {})), std::system_error);
    // Nothing readable: no block.
    EXPECT_EQ(service.blockLines(), std::nullopt);
}

// Undo with no record throws. After a first Apply, the record's `previous` is absent, so undo
// applies the initial settings. That strips the block back to the user's exact text, removes the
// agent and deletes the record, so a second undo throws too.
TEST_F(EnvServiceTest, UndoAppliesThePreviousSettingsAndLeavesNothingToUndo) {
    try {
        service.undoLastApply();
        FAIL() << "undo without a record";
    } catch (const HostsApplyError& error) {
        EXPECT_EQ(error.message(), "There's nothing to undo.");
    }

    put(zprofile(), "export MINE=1\n");
    const EnvConfig first = appsAndShells();
    service.apply(first);
    ASSERT_TRUE(fs::exists(service.agentURL()));

    // The first Apply ever had no settings before it: undo applies the empty settings.
    const EnvConfig undone = service.undoLastApply();
    EXPECT_TRUE(undone.variables.empty());
    ASSERT_EQ(undone.path.size(), 1u);
    EXPECT_TRUE(undone.path[0].isExistingPath());
    EXPECT_FALSE(undone.managePath);
    EXPECT_TRUE(undone.pathForApps && undone.pathForShells);
    EXPECT_EQ(readFile(zprofile()), "export MINE=1\n");
    EXPECT_FALSE(fs::exists(service.agentURL()));
    EXPECT_FALSE(fs::exists(service.recordFile()));
    EXPECT_EQ(service.loadConfig(), undone);
    EXPECT_THROW(service.undoLastApply(), HostsApplyError);

    // Two Applies: undo goes back to the first.
    service.apply(first);
    EnvConfig second = first;
    second.variables[0].value = "changed";
    service.apply(second);
    EXPECT_EQ(service.undoLastApply(), first);
    EXPECT_EQ(service.blockLines(), first.zprofileLines());
}

TEST_F(EnvServiceTest, AFailedUndoKeepsTheRecord) {
    service.apply(appsAndShells());
    service.apply(EnvConfig::initial());
    const std::string record = readFile(service.recordFile());
    // A second start marker after a whole block makes the file damaged. Undo throws `Problem`, and
    // the record is unchanged so the undo can be tried again once the file is fixed.
    put(zprofile(), ZprofileBlock::apply({"x"}, "") + std::string(ZprofileBlock::startMarker) + "\n");
    EXPECT_THROW(service.undoLastApply(), ZprofileBlock::Problem);
    EXPECT_EQ(readFile(service.recordFile()), record);
}

// Restoring over a missing zprofile makes no backup. Restoring over an existing one copies it
// first and keeps its mode. Restore never runs launchctl.
TEST_F(EnvServiceTest, RestoreWritesTheCopyAfterCopyingTheCurrentFile) {
    put(root / "copy.txt", "export FROM_COPY=1\n");
    const Backup copy(root / "copy.txt", std::chrono::system_clock::now());

    // No file yet: nothing to copy.
    service.restoreZprofile(copy);
    EXPECT_EQ(readFile(zprofile()), "export FROM_COPY=1\n");
    EXPECT_EQ(copies("zprofile"), 0u);

    put(zprofile(), "export NOW=1\n");
    ::chmod(zprofile().c_str(), 0600);
    service.restoreZprofile(copy);
    EXPECT_EQ(readFile(zprofile()), "export FROM_COPY=1\n");
    EXPECT_TRUE(copyHolding("zprofile", "export NOW=1\n"));
    EXPECT_EQ(modeOf(zprofile()), 0600u);
    EXPECT_TRUE(runner->calls().empty());

    // A copy that can't be saved stops the restore before anything is written.
    put(zprofile(), "export NOW=2\n");
    // A file in place of the backup folder makes the copy fail, and the zprofile is left as it
    // was.
    fs::remove_all(service.backups("zprofile").folder);
    put(service.backups("zprofile").folder, "a file in the folder's place");
    EXPECT_THROW(service.restoreZprofile(copy), std::system_error);
    EXPECT_EQ(readFile(zprofile()), "export NOW=2\n");
}

TEST_F(EnvServiceTest, BlockLinesAndAppValue) {
    // `blockLines` gives nullopt when there is no file or no markers, the lines between the
    // markers when there is a block, and throws `Problem` for an end marker alone.
    EXPECT_EQ(service.blockLines(), std::nullopt);
    put(zprofile(), "export A=1\n");
    EXPECT_EQ(service.blockLines(), std::nullopt);
    put(zprofile(), ZprofileBlock::apply({"export B='2'"}, "export A=1\n"));
    EXPECT_EQ(service.blockLines(), std::vector<std::string>{"export B='2'"});
    put(zprofile(), std::string(ZprofileBlock::endMarker) + "\n");
    EXPECT_THROW(service.blockLines(), ZprofileBlock::Problem);

    struct Case {
        CommandResult answer;
        std::optional<std::string> value;
    };
    // `appValue` runs "launchctl getenv". On exit 0 it drops one trailing newline and gives
    // nullopt if nothing is left, so "\n" gives nullopt and "a\n\n" gives "a\n". A nonzero or -1
    // exit gives nullopt.
    const std::vector<Case> cases = {
        {{0, "1.2.3\n"}, "1.2.3"},
        {{0, ""}, std::nullopt},
        {{0, "\n"}, std::nullopt},
        {{0, "a\n\n"}, "a\n"},
        {{0, "no newline"}, "no newline"},
        {{1, "x\n"}, std::nullopt},
        {{-1, "cannot start"}, std::nullopt},
    };
    for (const auto& c : cases) {
        runner->setAnswer("launchctl getenv X", c.answer);
        EXPECT_EQ(service.appValue("X"), c.value) << c.answer.output;
    }
    EXPECT_EQ(runner->calls().back(), (std::vector<std::string>{"launchctl", "getenv", "X"}));
}

TEST_F(EnvServiceTest, ReadingStoredStateFallsBackToAbsent) {
    // Missing files, text that isn't JSON and JSON of the wrong shape all read as absent.
    EXPECT_EQ(service.loadConfig(), std::nullopt);
    EXPECT_EQ(service.loadLastApply(), std::nullopt);
    put(service.settingsFile(), "{not json");
    put(service.recordFile(), "[]");
    EXPECT_EQ(service.loadConfig(), std::nullopt);
    EXPECT_EQ(service.loadLastApply(), std::nullopt);

    using namespace std::chrono;
    // A time with milliseconds: the encoding writes whole seconds in UTC with a "Z", and decoding
    // gives the time floored to the second.
    const auto date = sys_days(year(2024) / 2 / 29) + hours(23) + minutes(5) + seconds(9) + milliseconds(700);
    EnvApplyRecord record{date, appsAndShells(), {"A", "APP_ONLY"}};
    const auto json = nlohmann::json::parse(record.encoded());
    EXPECT_EQ(json["date"], "2024-02-29T23:05:09Z");
    auto back = EnvApplyRecord::decode(record.encoded());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->date, floor<seconds>(date));
    EXPECT_EQ(back->previous, record.previous);
    EXPECT_EQ(back->appNames, record.appNames);

    // Rejected: a missing date or names list, a name that isn't a string, a day the calendar
    // lacks, a space instead of 'T', an offset instead of "Z", hour 24, years outside what the
    // clock holds, and a `previous` that doesn't decode as settings.
    const std::vector<std::string> bad = {
        R"({"appNames": []})",
        R"({"date": "2024-02-29T23:05:09Z"})",
        R"({"appNames": [1], "date": "2024-02-29T23:05:09Z"})",
        R"({"appNames": [], "date": "2023-02-29T23:05:09Z"})",
        R"({"appNames": [], "date": "2024-02-29 23:05:09Z"})",
        R"({"appNames": [], "date": "2024-02-29T23:05:09+01:00"})",
        R"({"appNames": [], "date": "2024-02-29T24:05:09Z"})",
        R"({"appNames": [], "date": "0985-01-01T00:00:00Z"})",  // years the clock can't hold
        R"({"appNames": [], "date": "9999-12-31T23:59:59Z"})",
        R"({"appNames": [], "date": "2024-02-29T23:05:09Z", "previous": {"managePath": true}})",
    };
    for (const auto& text : bad) EXPECT_EQ(EnvApplyRecord::decode(text), std::nullopt) << text;
    // Unknown keys are ignored, and a null `previous` reads as none.
    auto noPrevious = EnvApplyRecord::decode(R"({"appNames": ["A"], "date": "2024-02-29T23:05:09Z", "x": 1,
                                                 "previous": null})");
    ASSERT_TRUE(noPrevious.has_value());
    EXPECT_EQ(noPrevious->previous, std::nullopt);
}

// `write` creates missing folders as 0700 and a new file as 0600, keeps an existing file's mode,
// and throws when a parent is a plain file.
TEST_F(EnvServiceTest, WriteKeepsTheFilesPermissionsAndCreatesFolders) {
    const fs::path file = root / "a" / "b" / "file";
    service.write("one", file);
    EXPECT_EQ(readFile(file), "one");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(root / "a"), 0700u);
    ::chmod(file.c_str(), 0604);
    service.write("two", file);
    EXPECT_EQ(readFile(file), "two");
    EXPECT_EQ(modeOf(file), 0604u);
    EXPECT_THROW(service.write("x", file / "below-a-file"), std::system_error);
}

// What survives an Apply that ends early, one failing step per row.
TEST_F(EnvServiceTest, WhatSurvivesAnApplyThatEndsEarly) {
    // Each row fails one step. The flags give the order: check, block parse, zprofile copy,
    // zprofile write, agent copy, agent write, launchctl, settings, record. Each failure leaves
    // every earlier effect in place and no later one.
    struct Row {
        const char* step;
        std::function<void(EnvServiceTest&, EnvConfig&)> arrange;
        std::function<void(EnvService&, const EnvConfig&)> expectThrow;
        bool zprofileWritten, zprofileCopied, agentWritten, agentCopied, launchctlRan, settingsWritten,
            recordWritten;
    };
    auto throwsHostsError = [](EnvService& s, const EnvConfig& c) {
        EXPECT_THROW(s.apply(c), HostsApplyError);
    };
    auto throwsDamaged = [](EnvService& s, const EnvConfig& c) {
        EXPECT_THROW(s.apply(c), ZprofileBlock::Problem);
    };
    auto throwsSystem = [](EnvService& s, const EnvConfig& c) {
        EXPECT_THROW(s.apply(c), std::system_error);
    };
    const std::string longName(230, 'z');

    // The check and the block parse fail before anything is copied or written.
    const std::vector<Row> rows = {
        {"check", [](EnvServiceTest&, EnvConfig& c) { c.variables.push_back(var("1BAD", "x")); },
         throwsHostsError, false, false, false, false, false, false, false},
        {"damaged block",
         [](EnvServiceTest& t, EnvConfig&) {
             put(t.zprofile(), "export MINE=1\n" + std::string(ZprofileBlock::endMarker) + "\n");
         },
         throwsDamaged, false, false, false, false, false, false, false},
        {"zprofile copy",
         [](EnvServiceTest& t, EnvConfig&) { put(t.service.backups("zprofile").folder, "not a folder"); },
         throwsSystem, false, false, false, false, false, false, false},
        {"writing zprofile",
         [&](EnvServiceTest& t, EnvConfig&) {
             // The file reads, but no temporary file can be made beside a name this long.
             put(t.zprofile().parent_path() / longName, "export MINE=1\n");
             fs::remove(t.zprofile());
             fs::create_symlink(longName, t.zprofile());
         },
         throwsSystem, false, true, false, false, false, false, false},
        {"launchagent copy",
         [](EnvServiceTest& t, EnvConfig&) { put(t.service.backups("launchagent").folder, "not a folder"); },
         throwsSystem, true, true, false, false, false, false, false},
        {"writing the agent",
         [](EnvServiceTest& t, EnvConfig&) {
             fs::remove(t.service.agentURL());
             blockWith(t.service.agentURL());
         },
         throwsSystem, true, true, false, false, false, false, false},
        {"settings", [](EnvServiceTest& t, EnvConfig&) { blockWith(t.service.settingsFile()); }, throwsSystem,
         true, true, true, true, true, false, false},
        {"record", [](EnvServiceTest& t, EnvConfig&) { blockWith(t.service.recordFile()); }, throwsSystem,
         true, true, true, true, true, true, false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        fs::remove_all(root);
        fs::create_directories(root);
        auto fake = std::make_shared<FakeRunner>();
        // A fresh runner per row, so `calls()` shows only this row's runs.
        service.runner = fake;
        // Before: a user's file and an agent from elsewhere, to be copied when replaced.
        put(zprofile(), "export MINE=1\n");
        put(service.agentURL(), "old agent \xFF");
        EnvConfig config = appsAndShells();
        row.arrange(*this, config);
        // Read through the resolved target because one row turns the zprofile into a link.
        const std::optional<std::string> zprofileBefore = contents(service.zprofileTarget());

        row.expectThrow(service, config);

        // The expected contents are built from unmodified settings, so rows whose `arrange` adds a
        // variable still compare against what a good Apply would write.
        const EnvConfig good = appsAndShells();
        const std::string wantedShell = ZprofileBlock::apply(good.zprofileLines(), "export MINE=1\n");
        const std::string wantedAgent = EnvAgent::plistData(good.appVariables(), service.launchctl);
        EXPECT_EQ(contents(service.zprofileTarget()) == wantedShell, row.zprofileWritten);
        if (!row.zprofileWritten) {
            EXPECT_EQ(contents(service.zprofileTarget()), zprofileBefore);
        }
        EXPECT_EQ(copies("zprofile"), row.zprofileCopied ? 1u : 0u);
        EXPECT_EQ(contents(service.agentURL()) == wantedAgent, row.agentWritten);
        EXPECT_EQ(copies("launchagent"), row.agentCopied ? 1u : 0u);
        if (row.agentCopied) {
            EXPECT_TRUE(copyHolding("launchagent", "old agent \uFFFD"));
        }
        EXPECT_EQ(!fake->calls().empty(), row.launchctlRan);
        EXPECT_EQ(service.loadConfig().has_value(), row.settingsWritten);
        EXPECT_EQ(service.loadLastApply().has_value(), row.recordWritten);
    }
}
