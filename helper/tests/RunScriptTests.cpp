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

// The unit lets the daemon write only /etc; a hosts file linked to a file elsewhere is replaced in
// that file's folder, so the drop-in makes that folder writable too.
TEST(RunScript, TheHostsDropInNamesTheFolderTheHostsFileReallyLiesIn) {
    TestFolder base;
    const std::string root = base.path.string();
    for (const char* folder : {"plain", "with space", "final", "we\"ird\\%"})
        fs::create_directory(base / folder);
    writeText(base / "plain" / "hosts", "127.0.0.1 localhost\n");
    fs::create_symlink(base / "with space" / "hosts", base / "spaced");
    fs::create_symlink(base / "final" / "hosts", base / "second");
    fs::create_symlink(base / "second", base / "first");
    fs::create_symlink("final/hosts", base / "relative");
    fs::create_symlink(base / "we\"ird\\%" / "hosts", base / "weird");
    fs::create_symlink("/etc/quillfern-test-no-such-file", base / "in-etc");

    const auto dropIn = [](const std::string& folder) {
        return "[Service]\nReadWritePaths=\"-" + folder + "\"\n";
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain/hosts", dropIn(root + "/plain")},     {"spaced", dropIn(root + "/with space")},
        {"first", dropIn(root + "/final")},           {"relative", dropIn(root + "/final")},
        {"weird", dropIn(root + "/we\\\"ird\\\\%%")}, {"in-etc", ""},
    };
    for (const auto& [name, expected] : cases) {
        const auto result = callLibrary("hosts_target_dropin", {(base / name).string()});
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.output, expected) << name;
    }
}
