/*
 * Tests BackupStore, which writes each text it is given into a file named by kind and a local-time
 * stamp, lists those files newest first, reads them back, and prunes past a keep count. It also
 * tests QuillfernPaths, which derives every file location from a root or from given paths. TempDir
 * gives each test its own folder, and TimeZone pins TZ, because the stamp is local time. Most
 * tests save, then list, read or prune, and check the file names, modes and leftovers on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "quillfern/BackupStore.hpp"
#include "quillfern/FileIO.hpp"
#include "quillfern/QuillfernPaths.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct TempDir {
    // newUuid keeps tests that run at once, and leftovers from an interrupted run, out of each
    // other's folders.
    fs::path path = fs::temp_directory_path() / ("qf-backups-" + newUuid());
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ignored;
        // Rights are put back first because one test takes them all from a folder, which
        // remove_all could not then enter. The error_code overloads keep the destructor from
        // throwing.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
};

// Runs the test body in a fixed zone and puts the previous one back.
struct TimeZone {
    std::string previous;
    bool had;
    // localtime only sees the changed TZ after tzset reads it again, both here and in the
    // destructor.
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Whether TZ existed is kept apart from its value, so the destructor can unset it instead
        // of setting it to empty.
        had = old != nullptr;
        if (had) previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (had) {
            ::setenv("TZ", previous.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
};

// 2024-03-05 14:07:09 UTC plus a fraction of a second.
Clock::time_point sampleDate() {
    return Clock::from_time_t(1709647629) + std::chrono::milliseconds(250);
}

void touch(const fs::path& path) {
    // The temporary stream writes and closes at the end of the statement, so the file is complete
    // before the next line.
    std::ofstream(path) << "x";
}

std::vector<std::string> names(const std::vector<Backup>& backups) {
    std::vector<std::string> result;
    for (const auto& b : backups) result.push_back(b.name());
    return result;
}

}  // namespace

TEST(BackupStore, ClashesGetCountersAndListNewestThenLargerName) {
    TimeZone zone("UTC0");
    TempDir dir;
    // Neither level of this folder exists yet, so the first save has to create both.
    BackupStore store(dir.path / "a" / "b", "hosts", 50);
    EXPECT_TRUE(store.list().empty());  // the folder does not exist yet

    const auto date = sampleDate();
    auto first = store.save("one", date);
    // Saves with the same stamp clash. The second gets counter 2, because the plain name already
    // counts as the first.
    auto second = store.save("two", date);
    auto third = store.save("three", date);
    EXPECT_EQ(first.name(), "hosts 2024-03-05 140709.txt");
    EXPECT_EQ(second.name(), "hosts 2024-03-05 140709 2.txt");
    EXPECT_EQ(third.name(), "hosts 2024-03-05 140709 3.txt");
    EXPECT_EQ(first.date, date);  // the given date, not rounded
    EXPECT_EQ(first.id(), (dir.path / "a" / "b" / "hosts 2024-03-05 140709.txt").string());

    auto older = store.save("older", date - std::chrono::hours(1));
    auto listed = store.list();
    // Equal stamps are listed by larger name first. After the seconds, '.' sorts above ' ', so the
    // plain name comes before the " 3" and " 2" names.
    EXPECT_EQ(names(listed),
              (std::vector<std::string>{"hosts 2024-03-05 140709.txt", "hosts 2024-03-05 140709 3.txt",
                                        "hosts 2024-03-05 140709 2.txt", older.name()}));
    // Unlike the Backup that save returns, a listed date comes from the name, so the 250 ms given
    // to save are gone.
    EXPECT_EQ(listed[0].date, Clock::from_time_t(1709647629));  // whole seconds from the name
    EXPECT_EQ(store.read(listed[1]), "three");
    EXPECT_EQ(store.read(listed[3]), "older");
}

TEST(BackupStore, CopiesAndTheirNewFolderAreTheOwnersAlone) {
    TempDir dir;
    // Even the names tell when the file changed: a folder save() makes is closed to others.
    BackupStore store(dir.path / "made" / "Backups", "zprofile", 50);
    // With a 022 mask, files would be created 0644 and folders 0755, so the checks below show that
    // save sets the modes itself.
    const mode_t mask = ::umask(022);
    // A CRLF, a missing final newline and non-ASCII bytes show the copy is byte for byte.
    const std::string text = "export TOKEN=secret\r\nno newline at end \xC3\xA9";
    auto backup = store.save(text, Clock::now());
    ::umask(mask);
    EXPECT_EQ(readFile(backup.url), text);
    struct stat st {};
    ASSERT_EQ(::stat(backup.url.c_str(), &st), 0);
    // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(store.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(BackupStore, SavingPastKeepDeletesTheOldest) {
    TempDir dir;
    BackupStore store(dir.path, "hosts", 50);
    const auto start = sampleDate();
    // Fifty saves one minute apart fill the keep count exactly.
    for (int i = 0; i < 50; ++i) store.save("copy " + std::to_string(i), start + std::chrono::minutes(i));
    ASSERT_EQ(store.list().size(), 50u);
    // The list is newest first, so back() is the copy 0 file.
    const auto oldest = store.list().back();

    store.save("copy 50", start + std::chrono::minutes(50));
    auto listed = store.list();
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_FALSE(fs::exists(oldest.url));
    EXPECT_EQ(store.read(listed.front()), "copy 50");
    // copy 0 was deleted, which leaves copy 1 as the oldest of the fifty.
    EXPECT_EQ(store.read(listed.back()), "copy 1");
}

TEST(BackupStore, OnlyNamesOfThisKindWithAStrictStampAreListedOrPruned) {
    TimeZone zone("UTC0");
    TempDir dir;
    const std::vector<std::string> foreign{
        "hosts notastamp.txt",
        "hosts 2024-03-05.txt",            // the date alone
        "zprofile 2024-03-05 140709.txt",  // another kind
        "hosts 2024-02-30 140709.txt",     // no such day
        "hosts 2024-03-05 250709.txt",     // no such hour
        "hosts 1500-01-01 000000.txt",     // years the clock can't hold
        "hosts 9999-12-31 235959.txt",
        "hosts 2024-3-05 1407099.txt",          // digits out of place
        "hosts2024-03-05 140709.txt",           // no space after the kind
        "hosts 2024-03-05 140709\xCC\x81.txt",  // a combining mark joins the last digit
        ".hosts.quillfern-1234.txt",
    };
    for (const auto& name : foreign) touch(dir.path / name);
    // Listed, but named by someone else: a prune never deletes them.
    const std::vector<std::string> lookalikes{
        "hosts 2024-03-05 140709.log",           // another extension
        "hosts 2024-03-05 140708",               // no extension
        "hosts 2024-03-05 140707 x.txt",         // anything after the stamp
        "hosts 2024-03-05 140706 keep-me.conf",  // a user's file
        "hosts 2024-03-05 140705 1.txt",         // a counter save() never gives
    };
    for (const auto& name : lookalikes) touch(dir.path / name);
    // Names save() gives.
    const std::vector<std::string> written{"hosts 2024-03-05 140704 12.txt", "hosts 2024-02-29 000000.txt"};
    for (const auto& name : written) touch(dir.path / name);

    // With keep 0, a prune deletes every name that save gives. The lookalikes stay, and foreign
    // names are not even listed.
    BackupStore store(dir.path, "hosts", 0);
    std::vector<std::string> listed = lookalikes;
    listed.insert(listed.end(), written.begin(), written.end());
    // The expected order is newest stamp first: the lookalikes at 140709 down to 140705, then
    // 140704 12, then the February stamp.
    EXPECT_EQ(names(store.list()), listed);

    store.prune();
    EXPECT_EQ(names(store.list()), lookalikes);
    for (const auto& name : foreign) EXPECT_TRUE(fs::exists(dir.path / name)) << name;
}

// Staged copies that an interrupted save left behind go with the next prune; one a save still
// holds (locked), one written moments ago, and other kinds' files stay.
TEST(BackupStore, PruningRemovesAbandonedStagedCopiesOnly) {
    TempDir dir;
    BackupStore store(dir.path, "hosts", 50);
    const std::string stamp = "2026-01-01 000000";
    // Writes a partial file and, when old is set, moves its access and modification times an hour
    // back so it looks abandoned.
    auto put = [&](const std::string& name, bool old) {
        const fs::path path = dir.path / name;
        std::ofstream(path) << "partial";
        if (old) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return path;
    };
    const fs::path abandoned = put(".hosts " + stamp + ".staged-" + newUuid(), true);
    const fs::path olderForm = put("..hosts " + stamp + ".staged-" + newUuid() + ".tmp-" + newUuid(), true);
    const fs::path fresh = put(".hosts " + stamp + ".staged-" + newUuid(), false);
    const fs::path otherKind = put(".zprofile " + stamp + ".staged-" + newUuid(), true);
    // Only the exact names a save stages are its own.
    const std::vector<fs::path> lookalikes{
        put(".hosts mine.staged-" + newUuid(), true),
        put(".hosts " + stamp + ".staged-notes", true),
        put(".hosts " + stamp + ".staged-" + newUuid() + ".keep", true),
        put(".hosts " + stamp + " draft.staged-" + newUuid(), true),
        put("..hosts " + stamp + ".staged-" + newUuid(), true),
    };
    const fs::path inUse = put(".hosts " + stamp + ".staged-" + newUuid(), true);
    // flock locks belong to an open file description, so the store's own open of this file
    // conflicts with this lock even within one process.
    const int lock = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // The prune that save runs removes the old staged copies with this kind's exact staging names.
    store.save("text", Clock::now());
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(olderForm));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(otherKind));
    for (const auto& path : lookalikes) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(inUse));
    // Staged files are never listed, so only the backup just saved shows up.
    EXPECT_EQ(store.list().size(), 1u);
    ::close(lock);
}

TEST(BackupStore, StampIsLocalTimeOfTheCurrentZone) {
    const auto date = sampleDate();
    std::string utcName, tokyoName;
    {
        TimeZone zone("UTC0");
        TempDir dir;
        utcName = BackupStore(dir.path, "hosts", 50).save("x", date).name();
        // Under UTC, parseStamp turns the stamp back into exactly the sample's whole seconds.
        EXPECT_EQ(BackupStore::parseStamp("2024-03-05 140709"), Clock::from_time_t(1709647629));
    }
    {
        // In a POSIX zone string the offset is written west-positive, so JST-9 is nine hours ahead
        // of UTC and 14:07:09 UTC stamps as 23:07:09.
        TimeZone zone("JST-9");
        TempDir dir;
        BackupStore store(dir.path, "hosts", 50);
        tokyoName = store.save("x", date).name();
        // list reads the stamp in the same zone, so the date comes back as the same instant as
        // under UTC.
        EXPECT_EQ(store.list().front().date, Clock::from_time_t(1709647629));
    }
    EXPECT_EQ(utcName, "hosts 2024-03-05 140709.txt");
    EXPECT_EQ(tokyoName, "hosts 2024-03-05 230709.txt");
}

TEST(BackupStore, FailuresThrowAndWriteNothing) {
    TempDir dir;
    touch(dir.path / "file");
    // A path through a regular file can't be created, so save fails with system_error.
    BackupStore blocked(dir.path / "file" / "Backups", "hosts", 50);
    EXPECT_THROW(blocked.save("x", Clock::now()), std::system_error);

    // An unreadable folder lists nothing (root reads everything, so only check as a user).
    BackupStore store(dir.path / "store", "hosts", 50);
    auto backup = store.save("x", Clock::now());
    // Root ignores permission bits, so an unreadable folder can only be set up for other users.
    if (::geteuid() != 0) {
        fs::permissions(store.folder, fs::perms::none);
        EXPECT_TRUE(store.list().empty());
        // Rights are restored so the reads below and TempDir's cleanup can enter the folder.
        fs::permissions(store.folder, fs::perms::owner_all);
    }

    // Bytes that aren't valid UTF-8 make read throw, and so does a file that doesn't exist.
    std::ofstream(backup.url, std::ios::binary | std::ios::trunc) << "\xFF\xFE";
    EXPECT_THROW(store.read(backup), std::system_error);
    EXPECT_THROW(store.read(Backup(dir.path / "missing.txt", Clock::now())), std::system_error);
}

TEST(BackupStore, SavesInTheSameSecondFromManyThreadsKeepEveryCopy) {
    TempDir dir;
    BackupStore store(dir.path, "hosts", 50);
    std::vector<std::thread> savers;
    for (int i = 0; i < 8; ++i) {
        // All eight threads save with the same sampleDate, so every save clashes in one second and
        // each needs its own counter.
        savers.emplace_back([&store, i] { store.save("copy " + std::to_string(i), sampleDate()); });
    }
    for (auto& t : savers) t.join();

    std::set<std::string> texts;
    for (const auto& backup : store.list()) texts.insert(store.read(backup));
    // Eight distinct texts means no save overwrote another's file.
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()),
              8);  // no staged files left
}

TEST(QuillfernPaths, RootTreeStandardLocationsAndDerivedOnes) {
    // A trailing slash on the root makes no difference, as the rootless second check below shows.
    QuillfernPaths rooted(fs::path("/tmp/x/"));
    EXPECT_EQ(rooted.hostsFile, "/tmp/x/etc/hosts");
    EXPECT_EQ(rooted.zprofile, "/tmp/x/home/.zprofile");
    EXPECT_EQ(rooted.launchAgents, "/tmp/x/home/Library/LaunchAgents");
    EXPECT_EQ(rooted.support, "/tmp/x/home/Library/Application Support/Quillfern");
    EXPECT_EQ(QuillfernPaths(fs::path("/tmp/x")).hostsFile, "/tmp/x/etc/hosts");

    EXPECT_EQ(rooted.backupsFolder(), "/tmp/x/home/Library/Application Support/Quillfern/Backups");
    EXPECT_EQ(rooted.environmentFile(), "/tmp/x/home/Library/Application Support/Quillfern/environment.json");
    EXPECT_EQ(rooted.profilesFile(), "/tmp/x/home/Library/Application Support/Quillfern/profiles.json");
    // The hosts store is a "hosts" subfolder of backupsFolder(), with a keep count of 50.
    auto store = rooted.hostsBackups();
    EXPECT_EQ(store.folder, "/tmp/x/home/Library/Application Support/Quillfern/Backups/hosts");
    EXPECT_EQ(store.kind, "hosts");
    EXPECT_EQ(store.keep, 50);

    // The default constructor uses the real /etc/hosts and the user's home from homeFolder().
    QuillfernPaths standard;
    const fs::path home = QuillfernPaths::homeFolder();
    EXPECT_EQ(standard.hostsFile, "/etc/hosts");
    EXPECT_EQ(standard.zprofile, home / ".zprofile");
    EXPECT_EQ(standard.launchAgents, home / "Library/LaunchAgents");
    EXPECT_EQ(standard.support, home / "Library/Application Support/Quillfern");

    // Given paths are kept as they are. The support folder, "/s", shows only through
    // profilesFile().
    QuillfernPaths given("/h", "/z", "/l", "/s");
    EXPECT_EQ(given.hostsFile, "/h");
    EXPECT_EQ(given.zprofile, "/z");
    EXPECT_EQ(given.launchAgents, "/l");
    EXPECT_EQ(given.profilesFile(), "/s/profiles.json");
}
