/*
 * Checks the file and UUID helpers. Atomic writes must replace a file's bytes exactly, set the
 * requested permission bits and leave no temporary file. Failures must surface as
 * std::system_error and leave nothing behind. New UUIDs must be upper-case version 4, and
 * canonicalUuid must normalise case and reject malformed text. Each file test works inside its own
 * TempDir, so directory counts see only that test's files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "quillfern/FileIO.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {
// Gives each test a fresh directory under the system temp path, named with a new UUID so separate
// runs never share it; the destructor removes it and everything inside, even after a failed
// assertion.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("qf-fileio-" + newUuid());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(FileIO, AtomicWriteReplacesWithExactModeAndLeavesNoTemporary) {
    TempDir dir;
    auto file = dir.path / "a.json";
    writeFileAtomically(file, "old", 0644);
    // The second write holds an embedded NUL (9 bytes) and a narrower mode, so the checks prove
    // the whole content is replaced and the mode is set exactly rather than kept from the first
    // write.
    writeFileAtomically(file, std::string("new\0bytes", 9), 0600);
    EXPECT_EQ(readFile(file), std::string("new\0bytes", 9));
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Exactly one directory entry means the temporary used for the write is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(FileIO, FailuresThrowSystemErrorAndLeaveNothing) {
    TempDir dir;
    EXPECT_THROW(readFile(dir.path / "missing"), std::system_error);
    // The parent folder doesn't exist, so the write has nowhere to put even its temporary.
    EXPECT_THROW(writeFileAtomically(dir.path / "no-folder" / "x", "x"), std::system_error);
    // A folder in the target's place makes the rename fail; the temporary must go.
    fs::create_directory(dir.path / "taken");
    fs::create_directory(dir.path / "taken" / "inner");
    EXPECT_THROW(writeFileAtomically(dir.path / "taken", "x"), std::system_error);
    // Only the folder named taken remains: the failed write left no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(Uuid, NewIsUpperCaseVersion4AndCanonicalNormalises) {
    auto id = newUuid();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 is the first character of the third group in the 8-4-4-4-12 layout, the version
    // digit.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(canonicalUuid(id), id);
    EXPECT_EQ(canonicalUuid("0f8fad5b-d9cb-469f-a165-70867728950e"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(canonicalUuid("not-a-uuid"), std::nullopt);
    // The last group is one hex digit short, so length is judged and not just the characters.
    EXPECT_EQ(canonicalUuid("0f8fad5b-d9cb-469f-a165-70867728950"), std::nullopt);
}
