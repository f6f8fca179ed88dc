/*
 * Tests HostsWriter, which replaces a hosts file at a given path, keeps the old text in a backups
 * folder and runs DNS flush commands through a FakeRunner. The FakeRunner records each command and
 * can be told to return a failing status. write returns std::nullopt on success, or a message
 * naming the failed step. The order checked is: check the text, copy the old file, write a hidden
 * ".hosts.quillfern-" temporary beside the target, rename it over the target, then flush. Any
 * failure before the flush leaves the target as it was and runs no commands. Other tests cover
 * links, modes and owners, writing as an ordinary user, killed writers, and DirectApplier turning
 * messages into exceptions.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "quillfern/BackupStore.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/DirectApplier.hpp"
#include "quillfern/FileIO.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsWriter.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {

// oldText has a broadcasthost line that newText lacks, so the two differ. Both keep the localhost
// line the writer requires.
const std::string oldText = "127.0.0.1 localhost\n255.255.255.255 broadcasthost\n::1 localhost\n";
const std::string newText = "127.0.0.1 localhost\n::1 localhost\n10.0.0.5 app.test\n";
// The two flush commands, in the order expected after every write that reaches the flush step,
// including an unchanged-text write.
const std::vector<std::vector<std::string>> flushCalls{{"dscacheutil", "-flushcache"},
                                                       {"killall", "-HUP", "mDNSResponder"}};

// A temporary folder holding etc/hosts and a backups folder, and a writer aimed at them.
struct Fixture {
    fs::path root = fs::temp_directory_path() / ("qf-writer-" + newUuid());
    fs::path hosts = root / "etc" / "hosts";
    fs::path backupsFolder = root / "Backups";
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    HostsWriter writer{hosts, backupsFolder, runner};

    Fixture() { fs::create_directories(root / "etc"); }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Counts copies through a BackupStore over the same folder, which is how the tests see what
    // the writer kept.
    size_t backupCount() const { return BackupStore(backupsFolder, "hosts", 50).list().size(); }
};

// Every ".hosts.quillfern-" file left anywhere under the folder.
std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // rfind(prefix, 0) == 0 is a starts-with test, since a backward search from position 0 can
        // only match at the start.
        if (entry.path().filename().string().rfind(".hosts.quillfern-", 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

}  // namespace

// The target starts at mode 0600 under a 077 umask, yet it must end at exactly 0644. When run as
// root it must also be owned by root:root, with one copy of oldText, both flush commands run, and
// no temporary left.
TEST(HostsWriter, ReplacesKeepsACopyAndFlushes) {
    Fixture f;
    f.put(f.hosts, oldText);
    ::chmod(f.hosts.c_str(), 0600);
    const mode_t previousMask = ::umask(077);  // the file must not take the process's umask

    EXPECT_EQ(f.writer.write(newText), std::nullopt);
    ::umask(previousMask);

    EXPECT_EQ(readFile(f.hosts), newText);
    struct stat st {};
    ASSERT_EQ(::stat(f.hosts.c_str(), &st), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // this checks the exact mode.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    if (::getuid() == 0) {
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
    auto copies = BackupStore(f.backupsFolder, "hosts", 50).list();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0].url), oldText);
    EXPECT_EQ(f.runner->calls(), flushCalls);
    EXPECT_TRUE(temporaries(f.root).empty());
}

// Same text already there: the inode is unchanged, no backups folder appears, and both flush
// commands still run. killall exiting 1 becomes the returned message.
TEST(HostsWriter, UnchangedFileOnlyFlushesAndReturnsTheFlushResult) {
    Fixture f;
    f.put(f.hosts, newText);
    struct stat before {};
    ::stat(f.hosts.c_str(), &before);
    f.runner->setAnswer("killall", {1, ""});

    EXPECT_EQ(f.writer.write(newText), "DNS flush: killall exited 1");

    struct stat after {};
    ::stat(f.hosts.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten in place
    EXPECT_FALSE(fs::exists(f.backupsFolder));
    EXPECT_EQ(f.runner->calls(), flushCalls);
    EXPECT_TRUE(temporaries(f.root).empty());
}

// A missing target and one holding invalid UTF-8 are both written without a copy, and then
// flushed.
TEST(HostsWriter, MissingOrNonUtf8TargetIsWrittenWithoutACopy) {
    for (const bool missing : {true, false}) {
        Fixture f;
        if (!missing) f.put(f.hosts, "127.0.0.1 localhost \xFF\xFE\n");
        EXPECT_EQ(f.writer.write(newText), std::nullopt);
        EXPECT_EQ(readFile(f.hosts), newText);
        EXPECT_EQ(f.backupCount(), 0u);
        EXPECT_EQ(f.runner->calls(), flushCalls);
    }
}

TEST(HostsWriter, UnsafeTextTouchesNothingAndDoesNotFlush) {
    Fixture f;
    f.put(f.hosts, oldText);
    std::string huge = "127.0.0.1 localhost\n";
    // The total length is writeLimit + 1 bytes, exactly one byte over the limit.
    huge += std::string(HostsCheck::writeLimit - huge.size() + 1, '#');

    EXPECT_EQ(f.writer.write(huge), "The hosts text is larger than 8 MB.");
    // The second text is short but has no localhost line. Neither refusal touches the file or the
    // backups folder, or runs a command.
    EXPECT_EQ(f.writer.write("10.0.0.1 a.test\n"),
              "The hosts text has no \u201C127.0.0.1 localhost\u201D line.");

    EXPECT_EQ(readFile(f.hosts), oldText);
    EXPECT_FALSE(fs::exists(f.backupsFolder));
    EXPECT_TRUE(f.runner->calls().empty());
}

// etc/hosts is a relative link to ../private/etc/hosts. The writer replaces the file the link
// points to, keeps the link itself, makes one copy and leaves no temporary.
TEST(HostsWriter, SymbolicLinkTargetIsReplacedAndTheLinkKept) {
    Fixture f;
    fs::create_directories(f.root / "private" / "etc");
    const fs::path real = f.root / "private" / "etc" / "hosts";
    f.put(real, oldText);
    fs::create_symlink("../private/etc/hosts", f.hosts);

    EXPECT_EQ(f.writer.write(newText), std::nullopt);

    EXPECT_TRUE(fs::is_symlink(f.hosts));
    EXPECT_EQ(fs::read_symlink(f.hosts), "../private/etc/hosts");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
    EXPECT_EQ(readFile(real), newText);
    EXPECT_EQ(f.backupCount(), 1u);
    EXPECT_TRUE(temporaries(f.root).empty());

    // A link whose file is missing: the file is created where the link points, the link stays.
    fs::remove(real);
    EXPECT_EQ(f.writer.write(oldText), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(f.hosts));
    EXPECT_EQ(readFile(real), oldText);
}

// A loop of links has no file to replace: the write fails with the system's text and the links
// stay as they were, also when the loop is in the folder above.
TEST(HostsWriter, ALinkLoopIsRefusedAndKept) {
    // hosts and loop point at each other, so resolving the target never reaches a file. The write
    // fails before any copy or command, and both links stay as they were.
    Fixture f;
    fs::create_symlink("loop", f.hosts);
    fs::create_symlink("hosts", f.root / "etc" / "loop");
    EXPECT_EQ(f.writer.write(newText),
              "Couldn't write " + f.hosts.string() + ": Too many levels of symbolic links");
    EXPECT_EQ(fs::read_symlink(f.hosts), "loop");
    EXPECT_EQ(fs::read_symlink(f.root / "etc" / "loop"), "hosts");
    EXPECT_TRUE(temporaries(f.root).empty());
    EXPECT_TRUE(f.runner->calls().empty());

    // This time the loop is in the parent: a and b point at each other, so root/a/hosts cannot be
    // resolved, and no copy is kept.
    fs::create_symlink("b", f.root / "a");
    fs::create_symlink("a", f.root / "b");
    HostsWriter inLoop{f.root / "a" / "hosts", f.backupsFolder, f.runner};
    EXPECT_EQ(inLoop.write(newText),
              "Couldn't write " + (f.root / "a" / "hosts").string() + ": Too many levels of symbolic links");
    EXPECT_EQ(f.backupCount(), 0u);
}

// Run as root, the writer drops to an ordinary account in a child process for this.
TEST(HostsWriter, AnOrdinaryUserSetsOnlyThePermissions) {
    // Before the fork, root, etc and hosts are given to the user. The locked folder is set to 0555
    // so a backups folder cannot be made in it, and sealed is set to 0555 so no temporary can be
    // created beside sealedHosts. The child exits with a distinct code for each step that goes
    // wrong.
    Fixture f;
    const bool root = ::getuid() == 0;
    const uid_t user = root ? 65534 : ::getuid();
    const gid_t group = root ? 65534 : ::getgid();
    const fs::path sealedHosts = f.root / "sealed" / "hosts";
    f.put(f.hosts, oldText);
    fs::create_directories(f.root / "locked");
    fs::create_directories(sealedHosts.parent_path());
    f.put(sealedHosts, oldText);
    for (const auto& path : {f.root, f.root / "etc", f.hosts})
        ASSERT_EQ(::chown(path.c_str(), user, group), 0);
    // Folders the user may not write in (root's own when the test runs as root).
    ::chmod((f.root / "locked").c_str(), 0555);
    ::chmod(sealedHosts.parent_path().c_str(), 0555);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Supplementary groups go first, then the gid, then the uid. After setuid the process could no
    // longer change its groups.
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
            ::_exit(10);
        auto runner = std::make_shared<FakeRunner>();
        if (HostsWriter(f.hosts, f.root / "Backups", runner).write(newText)) ::_exit(1);
        const std::string denied = ": Permission denied";
        // The backups folder cannot be created under locked. The write fails with Permission
        // denied, reported against the target, which keeps newText from the first write.
        if (HostsWriter(f.hosts, f.root / "locked" / "Backups", runner).write(oldText) !=
            "Couldn't write " + f.hosts.string() + denied) {
            ::_exit(2);
        }
        // The read-only folder blocks the temporary beside sealedHosts, so that file stays
        // oldText.
        if (HostsWriter(sealedHosts, f.root / "Backups", runner).write(newText) !=
            "Couldn't write " + sealedHosts.string() + denied) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((f.root / "locked").c_str(), 0755);
    ::chmod(sealedHosts.parent_path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    struct stat st {};
    ASSERT_EQ(::stat(f.hosts.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(f.hosts), newText);  // the second writer changed nothing
    EXPECT_EQ(readFile(sealedHosts), oldText);
    EXPECT_TRUE(temporaries(f.root).empty());
}

// The backups folder sits under a plain file, so the copy fails with Not a directory, reported
// against the target. The target keeps oldText, no command runs and no temporary is left.
TEST(HostsWriter, FailedBackupLeavesTheFileAndDoesNotFlush) {
    Fixture f;
    f.put(f.hosts, oldText);
    f.put(f.root / "plain-file", "x");
    HostsWriter writer(f.hosts, f.root / "plain-file" / "Backups", f.runner);

    EXPECT_EQ(writer.write(newText), "Couldn't write " + f.hosts.string() + ": Not a directory");

    EXPECT_EQ(readFile(f.hosts), oldText);
    EXPECT_TRUE(f.runner->calls().empty());
    EXPECT_TRUE(temporaries(f.root).empty());
}

TEST(HostsWriter, TemporaryFileThatCannotBeCreatedIsAWriteFailure) {
    Fixture f;
    // The target's folder does not exist, so the temporary cannot be created. That is reported as
    // a write failure and no flush follows.
    HostsWriter writer(f.root / "no-such-folder" / "hosts", f.backupsFolder, f.runner);
    EXPECT_EQ(writer.write(newText), "Couldn't write " + (f.root / "no-such-folder" / "hosts").string() +
                                         ": No such file or directory");
    EXPECT_TRUE(f.runner->calls().empty());
}

TEST(HostsWriter, FailedRenameLeavesNoTemporaryFileAndDoesNotFlush) {
    Fixture f;
    // A folder in the target's place can't be read (so no copy) and can't be renamed over.
    fs::create_directories(f.hosts / "inner");

    // The rename step fails, which is reported as "Couldn't replace". The temporary is removed and
    // the folder at the target's place is untouched.
    EXPECT_EQ(f.writer.write(newText), "Couldn't replace " + f.hosts.string() + ": Is a directory");

    EXPECT_TRUE(fs::is_directory(f.hosts / "inner"));
    EXPECT_TRUE(temporaries(f.root).empty());
    EXPECT_TRUE(f.runner->calls().empty());
    EXPECT_EQ(f.backupCount(), 0u);
}

TEST(HostsWriter, FlushFailureAfterAGoodReplaceIsReported) {
    Fixture f;
    f.put(f.hosts, oldText);
    // dscacheutil fails first, yet both commands still run. The returned message names the failing
    // one, and the new text stays in place.
    f.runner->setAnswer("dscacheutil", {1, "boom"});

    EXPECT_EQ(f.writer.write(newText), "DNS flush: dscacheutil exited 1");

    EXPECT_EQ(readFile(f.hosts), newText);
    EXPECT_EQ(f.runner->calls(), flushCalls);
}

// Writers are killed at random moments, some the instant their temporary file appears; meanwhile
// the target is read over and over. It is always the whole old text or the whole new one.
TEST(HostsWriter, ACrashMidWriteNeverLeavesTheTargetMissingOrPartial) {
    // The text is built up to about 3 MB so a write lasts long enough to be interrupted. i % 250
    // keeps the third number of each address within 0 to 249.
    Fixture f;
    std::string big = "127.0.0.1 localhost\n";
    for (int i = 0; big.size() < 3'000'000; ++i) {
        big += "10.0." + std::to_string(i % 250) + ".1 h" + std::to_string(i) + ".test\n";
    }
    f.put(f.hosts, oldText);

    // A fixed seed makes the random kill times repeat from run to run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicros(0, 300000);
    int killedWithTemporary = 0;
    for (int round = 0; round < 20; ++round) {
        const std::string& next = round % 2 == 0 ? big : oldText;
        // Rounds where round % 4 is 0 or 1 kill the child as soon as a temporary appears; the
        // others kill at a random deadline of up to 0.3 s. The text alternates between big and
        // oldText, so every round changes the file.
        const bool killOnTemporary = round % 4 < 2;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicros(random));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HostsWriter writer(f.hosts, f.backupsFolder, std::make_shared<FakeRunner>());
            writer.write(next);
            ::_exit(0);
        }
        // Each pass reads the target and fails if it is missing or matches neither whole text. The
        // child is killed and reaped before FAIL returns, so no writer outlives the test.
        for (;;) {
            std::string now;
            try {
                now = readFile(f.hosts);
            } catch (const std::exception& error) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                FAIL() << "round " << round << ": target missing: " << error.what();
            }
            if (now != oldText && now != big) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                FAIL() << "round " << round << ": partial target of " << now.size() << " bytes";
            }
            // WNOHANG returns the child's pid only once it has exited by itself, meaning the write
            // finished before any kill.
            if (::waitpid(child, nullptr, WNOHANG) == child) break;
            const bool hasTemporary = !temporaries(f.root / "etc").empty();
            if ((killOnTemporary && hasTemporary) ||
                (!killOnTemporary && std::chrono::steady_clock::now() > deadline)) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                // The bool adds 1 when a temporary existed at the moment of the kill.
                killedWithTemporary += hasTemporary;
                break;
            }
        }
        const std::string after = readFile(f.hosts);
        ASSERT_TRUE(after == oldText || after == big) << "round " << round;
        // A killed writer leaves at most its hidden temporary file beside the target.
        for (const auto& leftover : temporaries(f.root)) fs::remove(leftover);
    }
    EXPECT_GT(killedWithTemporary, 0);  // the window between create and rename was really hit
}

// DirectApplier throws the writer's message as HostsApplyError. A refused text leaves the file
// alone and runs no command, a good text replaces the file, and flush runs both flush commands and
// throws when one fails.
TEST(DirectApplier, WritesThroughTheWriterAndThrowsItsMessages) {
    Fixture f;
    f.put(f.hosts, oldText);
    DirectApplier applier(f.writer);

    try {
        applier.write("10.0.0.1 a.test\n");
        FAIL() << "an unsafe text was accepted";
    } catch (const HostsApplyError& error) {
        EXPECT_EQ(error.message(), "The hosts text has no \u201C127.0.0.1 localhost\u201D line.");
    }
    EXPECT_EQ(readFile(f.hosts), oldText);
    EXPECT_TRUE(f.runner->calls().empty());

    applier.write(newText);
    EXPECT_EQ(readFile(f.hosts), newText);

    applier.flush();
    f.runner->setAnswer("dscacheutil", {1, ""});
    EXPECT_THROW(applier.flush(), HostsApplyError);
    // Each flush runs two commands: 2 from the write, plus 2 for each of the two flush calls,
    // gives 6. The failing flush still ran both commands.
    EXPECT_EQ(f.runner->calls().size(), 6u);  // write's flush, then two flushes
}
