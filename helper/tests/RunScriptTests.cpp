// The checks scripts/run makes before it stages root's copy of the application and starts or
// installs the helper, called from scripts/lib.sh as the script calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestFolder.hpp"
#include "quillfern/CommandRunner.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {

const fs::path library = fs::path(QUILLFERN_SCRIPTS) / "lib.sh";

CommandResult callLibrary(const std::string& function, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-c", "source \"$0\" && \"$@\"", library.string(), function};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return SystemRunner().run("/bin/bash", all);
}

}  // namespace

// Another user could have made the folder first, or may enter it: root's copy of the application
// and the helper's socket must not go there.
TEST(RunScript, ARuntimeFolderIsUsedOnlyWhenItIsTheUsersAlone) {
    const uid_t self = geteuid();
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"private", 0700, self, true},
        {"group may enter", 0750, self, false},
        {"others may pass through", 0711, self, false},
        {"anyone may write, sticky", 01777, self, false},
        {"another user's", 0700, 65534, false},
        {"another user's, open", 0777, 65534, false},
    };
    for (const auto& c : cases) {
        if (c.owner != self && self != 0) continue;  // only root can give a folder away
        TestFolder base;
        const auto folder = base / "run";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.name;
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << c.name;
        EXPECT_EQ(callLibrary("private_folder", {folder.string()}).status, c.accepted ? 0 : 1) << c.name;
    }

    TestFolder base;
    fs::create_directory(base / "private");
    chmod((base / "private").c_str(), 0700);
    fs::create_directory_symlink(base / "private", base / "link");
    writeText(base / "file", "");
    chmod((base / "file").c_str(), 0600);
    for (const char* name : {"link", "file", "missing"})
        EXPECT_EQ(callLibrary("private_folder", {(base / name).string()}).status, 1) << name;
}

