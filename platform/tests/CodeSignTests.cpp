/*
 * Tests the signature-record scheme used for code checks: a record beside an executable names an
 * identifier, a team and the file's SHA-256, and checkExecutable and checkPeer compare it, along
 * with the file's current digest, against a parsed Requirement. The helpers at the top sign a file
 * by writing its record with mode 0644, and spawn a copy of /bin/sleep so that a live process can
 * be checked. The tests cover parsing of requirements and records, digest reuse after a file
 * changes, which records are trusted by mode, owner, link and folder, and the size and deadline
 * limits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "TestFolder.hpp"
#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/CodeSign.hpp"

using namespace quillfern;
using namespace quillfern::codesign;

namespace {

// Opens read-only with close-on-exec and closes the descriptor here once sha256OfFile has hashed
// it, so each call leaves no descriptor open.
std::string digestOf(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string digest = sha256OfFile(fd);
    close(fd);
    return digest;
}

// The record carries the file's digest at this moment, so any later write to the executable leaves
// the record stale. The team defaults to the helper's team ID, which both the client and helper
// requirements name. Mode 0644 leaves the record writable only by its owner, which
// readTrustedRecord demands.
void sign(const std::filesystem::path& executable, const std::string& identifier,
          const std::string& team = std::string(HelperInfo::teamID())) {
    auto record = recordPath(executable);
    writeText(record, SignatureRecord{identifier, team, digestOf(executable)}.render());
    chmod(record.c_str(), 0644);
}

// A copy of /bin/sleep to run as a peer process.
std::filesystem::path sleeperIn(const TestFolder& folder) {
    auto path = folder / "sleeper";
    // copy_file without options throws if the target already exists, so this is called once per
    // TestFolder.
    std::filesystem::copy_file("/bin/sleep", path);
    return path;
}

// Runs the executable with the argument 30 so that it outlives every check, and kills and reaps it
// on destruction so that no test leaves a process behind.
struct Child {
    pid_t pid = 0;
    explicit Child(const std::filesystem::path& executable) {
        std::string program = executable.string(), seconds = "30";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        // A failed spawn resets pid to 0, so the wait loop and the destructor do nothing and the
        // tests' pid > 0 assertion reports the failure.
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, nullptr) != 0) pid = 0;
        // Wait until the child runs its own image, not ours.
        for (int i = 0; i < 200 && pid > 0; ++i) {
            // The error_code form keeps read_symlink from throwing while the link can't be read
            // yet.
            std::error_code error;
            // Polls at most 200 times, 5 ms apart, which is about one second; if the image never
            // matches, the constructor returns anyway and the check that follows judges whatever
            // is running.
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == executable)
                break;
            usleep(5000);
        }
    }
    // SIGKILL followed by waitpid reaps the child, so no zombie is left behind.
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The child runs as this process's user, so the peer pairs its pid with our effective uid.
    Peer peer() const { return {pid, geteuid()}; }
};

}  // namespace

// The client requirement pins both identifier and team, while the helper requirement pins only the
// team, so any executable signed by that team meets the latter.
TEST(CodeSign, TheHelperRequirementsParse) {
    Requirement client = Requirement::parse(HelperInfo::clientRequirement());
    EXPECT_EQ(client.identifier, std::optional<std::string>("com.vandrel.Quillfern"));
    EXPECT_EQ(client.teamID, std::optional<std::string>(HelperInfo::teamID()));

    Requirement helper = Requirement::parse(HelperInfo::helperRequirement());
    EXPECT_FALSE(helper.identifier.has_value());
    EXPECT_EQ(helper.teamID, std::optional<std::string>(HelperInfo::teamID()));
}

TEST(CodeSign, RequirementsOutsideTheKnownClausesAreRefused) {
    for (const char* text :
         {"", "anchor apple", "anchor apple generic or identifier \"a\"", "identifier \"a\" and",
          "identifier \"a\" identifier \"b\"", "identifier \"a", "certificate leaf[subject.CN] = \"X\"",
          "info[CFBundleVersion] = \"1\"", "identifier \"a b\""}) {
        // The refused texts are an empty string, clauses outside the supported ones, a dangling
        // "and", two clauses with no joining word, an unterminated quote and an identifier
        // containing a space; each must throw invalid_argument rather than parse partly.
        EXPECT_THROW(Requirement::parse(text), std::invalid_argument) << text;
    }
    // The unquoted "identifier = value" form is accepted as well.
    EXPECT_EQ(Requirement::parse("identifier = com.x").identifier, std::optional<std::string>("com.x"));
}

TEST(CodeSign, RecordsParseStrictly) {
    const std::string digest(64, 'a');
    // sha256 comes first here, so the order of the keys is free; the second check shows that
    // render's output parses back to an equal record.
    auto record = SignatureRecord::parse("sha256=" + digest + "\nidentifier=com.a\nteam-id=T\n");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (SignatureRecord{"com.a", "T", digest}));
    EXPECT_EQ(SignatureRecord::parse(record->render()), record);

    for (const std::string& text : {
             std::string("identifier=com.a\nteam-id=T\n"),
             "identifier=com.a\nteam-id=T\nsha256=" + digest + "\nextra=1\n",
             "identifier=com.a\nidentifier=com.b\nteam-id=T\nsha256=" + digest + "\n",
             "identifier=com.a\nteam-id=T\nsha256=" + std::string(64, 'A') + "\n",
             "identifier=com.a\nteam-id=T\nsha256=" + std::string(63, 'a') + "\n",
             "identifier=com a\nteam-id=T\nsha256=" + digest + "\n",
             "identifier com.a\nteam-id=T\nsha256=" + digest + "\n",
         }) {
        // These are refused in turn: a missing digest, an unknown key, a duplicated key, uppercase
        // hex, 63 hex digits instead of 64, a space in a value, and a line with no '='.
        EXPECT_FALSE(SignatureRecord::parse(text).has_value()) << text;
    }
}

TEST(CodeSign, ASignedExecutableMeetsOnlyItsOwnRequirements) {
    TestFolder folder;
    auto program = folder / "program";
    writeText(program, "#!/bin/sh\nexit 0\n");
    sign(program, "com.vandrel.Quillfern");
    auto client = Requirement::parse(HelperInfo::clientRequirement());
    auto helper = Requirement::parse(HelperInfo::helperRequirement());

    // The record names the client identifier and the default team, so it meets both requirements;
    // other identifiers fail.
    EXPECT_TRUE(checkExecutable(program, client));
    EXPECT_TRUE(checkExecutable(program, helper));
    EXPECT_FALSE(checkExecutable(program, Requirement::parse("identifier \"com.vandrel.Other\"")));
    // Unlike the subject.CN clause refused above, this subject.OU form parses, and it is unmet by
    // this record.
    EXPECT_FALSE(
        checkExecutable(program, Requirement::parse("certificate leaf[subject.OU] = \"ZZZZZZZZZZ\"")));

    // Re-signing under another team keeps the identifier but breaks the helper requirement, which
    // shows the team is compared.
    sign(program, "com.vandrel.Quillfern", "ZZZZZZZZZZ");
    EXPECT_FALSE(checkExecutable(program, helper));

    sign(program, "com.vandrel.Quillfern");
    // The record still holds the old digest, so the changed content no longer matches it.
    writeText(program, "#!/bin/sh\nexit 1\n");  // changed after signing
    EXPECT_FALSE(checkExecutable(program, helper));

    std::filesystem::remove(recordPath(program));
    // Without a record there is nothing to match, and the check fails instead of throwing.
    EXPECT_FALSE(checkExecutable(program, helper));
}

// A file's digest is reused only while the file is provably the same: a rewrite of the same size
// with its modification time put back, or another file renamed into its place, is hashed afresh.
TEST(CodeSign, AKeptDigestNeverSpeaksForChangedContent) {
    TestFolder folder;
    auto program = folder / "program";
    auto requirement = Requirement::parse(HelperInfo::clientRequirement());
    writeText(program, "version one\n");
    sign(program, "com.vandrel.Quillfern");
    // Digests are kept only for files whose last change has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The first call hashes the file and may keep its digest; the second may reuse it, so the
    // checks after this exercise the kept-digest path.
    ASSERT_TRUE(checkExecutable(program, requirement));
    ASSERT_TRUE(checkExecutable(program, requirement));

    struct stat before {};
    ASSERT_EQ(stat(program.c_str(), &before), 0);
    // Restores both atime and mtime to their values before the rewrite, so a check keyed only on
    // times would see an unchanged file.
    const auto putTimesBack = [&] {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, program.c_str(), times, 0), 0);
    };

    int fd = open(program.c_str(), O_WRONLY | O_CLOEXEC);
    // "version two\n" is 12 bytes, as is "version one\n", so the size stays the same and only the
    // content differs.
    ASSERT_EQ(pwrite(fd, "version two\n", 12, 0), 12);
    close(fd);
    putTimesBack();
    EXPECT_FALSE(checkExecutable(program, requirement));

    writeText(program, "version one\n");
    // Writing the signed content back makes the digest match again.
    ASSERT_TRUE(checkExecutable(program, requirement));
    writeText(folder / "other", "version six\n");
    // The rename puts a different file of the same 12-byte size at the path; with its times put
    // back as well, the check must still hash afresh and refuse.
    std::filesystem::rename(folder / "other", program);
    putTimesBack();
    EXPECT_FALSE(checkExecutable(program, requirement));
}

TEST(CodeSign, RecordsOthersCouldHaveWrittenAreIgnored) {
    TestFolder folder;
    auto program = folder / "program";
    writeText(program, "binary");
    sign(program, "com.vandrel.Quillfern");
    auto record = recordPath(program);
    ASSERT_TRUE(readTrustedRecord(record).has_value());

    // The modes tried are group-writable, other-writable and both; any write bit for others makes
    // the record untrusted.
    for (mode_t mode : {0664, 0646, 0666}) {
        chmod(record.c_str(), mode);
        EXPECT_FALSE(readTrustedRecord(record).has_value()) << std::oct << mode;
    }
    // Read-only 0444 is accepted, so only write permission for others counts against a record, not
    // missing owner write.
    chmod(record.c_str(), 0444);
    EXPECT_TRUE(readTrustedRecord(record).has_value());

    // Only root can give the file away; a record owned by another user is refused even with a safe
    // mode.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(readTrustedRecord(record).has_value());
    }

    std::filesystem::remove(record);
    // A directory at the record's path is refused rather than read.
    std::filesystem::create_directory(record);
    EXPECT_FALSE(readTrustedRecord(record).has_value());
}

TEST(CodeSign, ARunningPeerIsCheckedThroughItsExecutable) {
    TestFolder folder;
    auto sleeper = sleeperIn(folder);
    sign(sleeper, "com.vandrel.Quillfern");
    Child child(sleeper);
    ASSERT_GT(child.pid, 0);

    // The spawned copy carries a client-signed record, so it meets the client requirement and no
    // other.
    EXPECT_TRUE(checkPeer(child.peer(), HelperInfo::clientRequirement()));
    EXPECT_FALSE(checkPeer(child.peer(), std::string_view("identifier \"com.vandrel.Other\"")));
    // Requirement text that doesn't parse gives false here rather than an exception.
    EXPECT_FALSE(checkPeer(child.peer(), std::string_view("not a requirement")));

    // A signed file put where the running one was does not speak for the process.
    std::filesystem::copy_file(sleeper, folder / "copy");
    // Removing and renaming puts a new file, signed as the original, at the same path;
    // checkExecutable on the path passes, but the running process still maps the removed file, so
    // checkPeer must refuse.
    std::filesystem::remove(sleeper);
    std::filesystem::rename(folder / "copy", sleeper);
    ASSERT_TRUE(checkExecutable(sleeper, Requirement::parse(HelperInfo::clientRequirement())));
    EXPECT_FALSE(checkPeer(child.peer(), HelperInfo::clientRequirement()));
}

TEST(CodeSign, AnUnsignedPeerIsRefused) {
    TestFolder folder;
    Child child(sleeperIn(folder));
    ASSERT_GT(child.pid, 0);
    // The sleeper copy has no record.
    EXPECT_FALSE(checkPeer(child.peer(), HelperInfo::helperRequirement()));
    // A peer with pid 0 is refused as well.
    EXPECT_FALSE(checkPeer(Peer{0, 0}, HelperInfo::helperRequirement()));
}

// A record counts only as itself, in a folder that only its owner may change: a link to a genuine
// record, or a record where others could swap it, is ignored.
TEST(CodeSign, RecordsAreNeverFollowedOrTakenFromFoldersOthersMayWrite) {
    TestFolder folder;
    auto program = folder / "program";
    writeText(program, "binary");
    sign(program, "com.vandrel.Quillfern");
    auto requirement = Requirement::parse(HelperInfo::clientRequirement());
    ASSERT_TRUE(checkExecutable(program, requirement));

    std::filesystem::create_directory(folder / "copy");
    auto copy = folder / "copy" / "program";
    std::filesystem::copy_file(program, copy);
    // The copy's record path is a symlink to the genuine record, which stays in place and valid.
    std::filesystem::create_symlink(recordPath(program), recordPath(copy));
    EXPECT_FALSE(readTrustedRecord(recordPath(copy)).has_value());
    // Because the link is not followed, the copy has no usable record and fails.
    EXPECT_FALSE(checkExecutable(copy, requirement));

    std::filesystem::remove(recordPath(copy));
    // A real record for the copy makes it pass, so the failures below come only from the folder's
    // mode.
    sign(copy, "com.vandrel.Quillfern");
    ASSERT_TRUE(checkExecutable(copy, requirement));
    // Group-writable, other-writable, and world-writable with the sticky bit as in /tmp are all
    // refused, because someone else could replace the record in such a folder.
    for (mode_t mode : {0775, 0757, 01777}) {
        chmod((folder / "copy").c_str(), mode);
        EXPECT_FALSE(checkExecutable(copy, requirement)) << std::oct << mode;
    }
}

// Neither a huge executable nor a slow one holds a check up: the first is refused unread, the
// second gives up at the deadline.
TEST(CodeSign, HugeExecutablesAndPassedDeadlinesAreRefused) {
    TestFolder folder;
    auto program = folder / "program";
    writeText(program, "binary");
    sign(program, "com.vandrel.Quillfern");
    auto requirement = Requirement::parse(HelperInfo::clientRequirement());
    EXPECT_TRUE(checkExecutable(program, requirement));
    // A deadline already past refuses even this tiny, validly signed file.
    EXPECT_FALSE(
        checkExecutable(program, requirement, std::chrono::steady_clock::now() - std::chrono::seconds(1)));

    // Sparse, so it costs no disk; hashing a terabyte would take the better part of an hour.
    auto huge = folder / "huge";
    writeText(huge, "binary");
    // The record is well-formed and trusted, so the refusals below come from the file's size.
    writeText(recordPath(huge), SignatureRecord{"com.vandrel.Quillfern", std::string(HelperInfo::teamID()),
                                                std::string(64, '0')}
                                    .render());
    chmod(recordPath(huge).c_str(), 0644);
    // 1 << 40 bytes is one tebibyte, left sparse by truncate.
    ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 40), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(checkExecutable(huge, requirement));
    // Finishing in under a second shows the file was refused without being read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // One byte over maxExecutableSize is refused, so the limit is the largest size allowed.
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(maxExecutableSize) + 1), 0);
    EXPECT_FALSE(checkExecutable(huge, requirement));
}
