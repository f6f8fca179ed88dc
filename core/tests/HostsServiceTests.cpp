/*
 * Tests HostsService against a recording applier inside a throwaway folder, so no real hosts file
 * or helper is touched. Each test builds a Fixture whose QuillfernPaths are rooted in a fresh
 * temporary folder. The service reads the hosts file and keeps backups there, and passes any text
 * it decides to write to the applier. The tests pin down the order apply keeps (refuse, copy, then
 * write or flush), how profiles are saved as JSON and read back, how load merges saved profiles
 * with the file, and how files too large to read are refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "quillfern/FileIO.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsService.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {

const std::string oldText = "127.0.0.1 localhost\n::1 localhost\n";
const std::string newText = "127.0.0.1 localhost\n::1 localhost\n10.0.0.5 app.test\n";

// Records what it was asked to do; fails when told to.
struct RecordingApplier final : HostsApplier {
    // Each text passed to write, in call order. It is pushed before the failure is thrown, so a
    // failing call still shows up here.
    std::vector<std::string> writes;
    int flushes = 0;
    // When set, both write and flush record the call first and then throw HostsApplyError with
    // this message.
    std::optional<std::string> failWith;

    void write(const std::string& text) override {
        writes.push_back(text);
        if (failWith) throw HostsApplyError(*failWith);
    }
    void flush() override {
        ++flushes;
        if (failWith) throw HostsApplyError(*failWith);
    }
};

// Members initialise in declaration order: root, then paths built from root, then the applier,
// then the service that takes both. Moving service above paths or applier would hand it
// unconstructed objects.
struct Fixture {
    // newUuid gives each fixture its own folder, so one test's files never show up in another. The
    // destructor uses the error_code overload so a failed cleanup cannot throw from a destructor.
    fs::path root = fs::temp_directory_path() / ("qf-service-" + newUuid());
    QuillfernPaths paths{root};
    std::shared_ptr<RecordingApplier> applier = std::make_shared<RecordingApplier>();
    HostsService service{paths, applier};

    // Only root/etc is created here. The backups and support folders are left to the service, so
    // tests can check whether they appear.
    Fixture() { fs::create_directories(root / "etc"); }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // put creates missing parent folders first. That lets it place a plain file where the service
    // expects a folder.
    void put(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::vector<Backup> copies() const { return paths.hostsBackups().list(); }
};

// Builds a one-entry profile with a random id. The dereference needs fromLine to accept the line,
// so callers pass well-formed lines only.
HostsProfile profile(const std::string& name, bool enabled, const std::string& line) {
    return HostsProfile(Uuid::random(), name, "globe", enabled, {*HostEntry::fromLine(line)});
}

}  // namespace

// Normal path: the copy lands in the hostsBackups folder holding oldText, and the applier gets
// newText exactly once. The applier's flush counter stays at zero, so no separate flush call is
// made after a write.
TEST(HostsService, ApplyCopiesTheOldFileThenHandsTheTextToTheApplier) {
    Fixture f;
    f.put(f.paths.hostsFile, oldText);

    auto backup = f.service.apply(newText);

    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->url.parent_path(), f.paths.hostsBackups().folder);
    EXPECT_EQ(readFile(backup->url), oldText);
    EXPECT_EQ(f.applier->writes, std::vector<std::string>{newText});
    EXPECT_EQ(f.applier->flushes, 0);
}

// The file already holds the text, so no copy is made and nothing is written; one flush is the
// only call.
TEST(HostsService, ApplyOfTheTextAlreadyThereOnlyFlushes) {
    Fixture f;
    f.put(f.paths.hostsFile, newText);
    EXPECT_EQ(f.service.apply(newText), std::nullopt);
    EXPECT_TRUE(f.applier->writes.empty());
    EXPECT_EQ(f.applier->flushes, 1);
    EXPECT_TRUE(f.copies().empty());

    // Same unchanged text, now with a failing applier: the flush error reaches the caller instead
    // of being swallowed.
    f.applier->failWith = "DNS flush: killall exited 1";
    EXPECT_THROW(f.service.apply(newText), HostsApplyError);
}

TEST(HostsService, UnreadableFileIsReplacedWithoutACopy) {
    // A missing file and one holding an invalid UTF-8 byte are both unreadable. apply returns no
    // backup, still writes once, and never creates the backups folder.
    for (const bool missing : {true, false}) {
        Fixture f;
        if (!missing) f.put(f.paths.hostsFile, "127.0.0.1 localhost \xFF\n");
        EXPECT_EQ(f.service.apply(newText), std::nullopt);
        EXPECT_EQ(f.applier->writes.size(), 1u);
        EXPECT_FALSE(fs::exists(f.paths.backupsFolder()));
    }
}

TEST(HostsService, RefusalsStopBeforeTheApplier) {
    Fixture f;
    f.put(f.paths.hostsFile, oldText);
    // The 20-byte localhost line plus writeLimit '#' characters exceeds the limit by 20 bytes. The
    // text is refused before any copy is attempted.
    std::string huge = "127.0.0.1 localhost\n" + std::string(HostsCheck::writeLimit, '#');
    try {
        f.service.apply(huge);
        FAIL() << "an oversized text was accepted";
    } catch (const HostsApplyError& error) {
        EXPECT_EQ(error.message(), "The hosts text is larger than 8 MB.");
    }
    // The refusal comes before the copy step, so the backups folder is never created.
    EXPECT_FALSE(fs::exists(f.paths.backupsFolder()));

    // A file where the support folder should be: the copy can't be saved, so nothing is written.
    f.put(f.root / "home" / "Library" / "Application Support" / "Quillfern", "not a folder");
    // The failed copy surfaces as std::system_error, not HostsApplyError, and the applier sees
    // neither a write nor a flush.
    EXPECT_THROW(f.service.apply(newText), std::system_error);
    EXPECT_TRUE(f.applier->writes.empty());
    EXPECT_EQ(f.applier->flushes, 0);
}

// The copy is saved before the applier runs. When the applier throws, its message reaches the
// caller unchanged, and exactly one backup holding oldText remains.
TEST(HostsService, ApplierFailureReachesTheCallerAndTheCopyStays) {
    Fixture f;
    f.put(f.paths.hostsFile, oldText);
    f.applier->failWith = "The helper said no.";
    try {
        f.service.apply(newText);
        FAIL() << "the applier's failure was lost";
    } catch (const HostsApplyError& error) {
        EXPECT_EQ(error.message(), "The helper said no.");
    }
    ASSERT_EQ(f.copies().size(), 1u);
    EXPECT_EQ(readFile(f.copies()[0].url), oldText);
}

// With no profiles file the list is empty. After saving, reading gives back equal profiles. The
// file is a JSON array whose object keys iterate in sorted order, and ids are stored in
// Uuid::string form.
TEST(HostsService, ProfilesRoundTripSortedAndPrettyWithParentsCreated) {
    Fixture f;
    EXPECT_TRUE(f.service.savedProfiles().empty());  // no file yet
    std::vector<HostsProfile> profiles{profile("Work", true, "10.0.0.5 a.test # note"),
                                       profile("Caf\u00E9", false, "::1 b.test")};
    f.service.saveProfiles(profiles);

    EXPECT_EQ(f.service.savedProfiles(), profiles);
    const std::string text = readFile(f.paths.profilesFile());
    const auto json = nlohmann::json::parse(text);
    ASSERT_TRUE(json.is_array());
    std::vector<std::string> keys;
    for (const auto& item : json[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "entries", "id", "name", "symbol"}));
    EXPECT_EQ(json[0]["id"], profiles[0].id.string());
    EXPECT_NE(text.find("\n  "), std::string::npos);       // pretty-printed
    EXPECT_NE(text.find("Caf\u00E9"), std::string::npos);  // UTF-8, not escaped
}

TEST(HostsService, DamagedProfilesFileReadsAsNoProfiles) {
    Fixture f;
    f.service.saveProfiles(
        {profile("Work", true, "10.0.0.5 a.test"), profile("Home", true, "10.0.0.6 b.test")});
    auto json = nlohmann::json::parse(readFile(f.paths.profilesFile()));
    // One entry loses a required key while the other gains an unknown one. The whole list reads as
    // empty, not just the bad entry.
    json[1].erase("symbol");
    json[0]["unknown"] = 1;
    f.put(f.paths.profilesFile(), json.dump());
    EXPECT_TRUE(f.service.savedProfiles().empty());

    json[1]["symbol"] = "house";
    f.put(f.paths.profilesFile(), json.dump());
    EXPECT_EQ(f.service.savedProfiles().size(), 2u);  // unknown keys are ignored

    // Empty text, a truncated object, an object instead of an array, an array of a number, and a
    // wrongly typed field each read as no profiles rather than throwing.
    for (const std::string damaged : {"", "{", "{}", "[1]", "[{\"enabled\": \"yes\"}]"}) {
        f.put(f.paths.profilesFile(), damaged);
        EXPECT_TRUE(f.service.savedProfiles().empty()) << damaged;
    }
}

// load returns the file text, a parsed document and the saved profiles. Each profile's enabled
// state is taken from the file, and rendering the document with those profiles reproduces the file
// byte for byte.
TEST(HostsService, LoadParsesTheFileAndMergesSavedProfiles) {
    Fixture f;
    auto work = profile("Work", false, "10.0.0.5 a.test");
    f.service.saveProfiles({work});
    auto on = work;
    on.enabled = true;
    // The file is rendered with the profile switched on while the saved copy stays off. That shows
    // load takes enabled from the file and the id from the saved profile.
    const std::string text = HostsDocument::parse(oldText).render({on});
    f.put(f.paths.hostsFile, text);

    auto loaded = f.service.load();
    EXPECT_EQ(loaded.text, text);
    EXPECT_EQ(f.service.currentText(), text);
    ASSERT_EQ(loaded.profiles.size(), 1u);
    EXPECT_EQ(loaded.profiles[0].id, work.id);
    EXPECT_TRUE(loaded.profiles[0].enabled);
    EXPECT_EQ(loaded.document.render(loaded.profiles), text);

    // apply replaces an unreadable file, but load and currentText throw std::system_error for
    // invalid UTF-8 and for a missing file.
    f.put(f.paths.hostsFile, "127.0.0.1 localhost \xFF\n");
    EXPECT_THROW(f.service.load(), std::system_error);
    EXPECT_THROW(f.service.currentText(), std::system_error);
    fs::remove(f.paths.hostsFile);
    EXPECT_THROW(f.service.load(), std::system_error);
}

// save runs the document's findings first. An error finding becomes a HostsApplyError carrying its
// message, and neither the applier nor the profiles file is touched. Otherwise it applies the
// rendered text, returns the backup, and only then saves the profiles.
TEST(HostsService, SaveRefusesAnErrorFindingAndOtherwiseAppliesThenSavesProfiles) {
    Fixture f;
    f.put(f.paths.hostsFile, oldText);
    auto document = HostsDocument::parse(oldText);
    std::vector<HostsProfile> bad{profile("Work", true, "10.0.0.5 a.test")};
    // An entry with no hostnames is an error finding whose message names its address.
    bad[0].entries[0].hostnames.clear();
    try {
        f.service.save(document, bad);
        FAIL() << "a document with an error finding was saved";
    } catch (const HostsApplyError& error) {
        EXPECT_EQ(error.message(), "10.0.0.5 has no names");
    }
    EXPECT_TRUE(f.applier->writes.empty());
    EXPECT_FALSE(fs::exists(f.paths.profilesFile()));

    std::vector<HostsProfile> good{profile("Work", true, "10.0.0.5 a.test")};
    auto backup = f.service.save(document, good);
    ASSERT_TRUE(backup);
    EXPECT_EQ(f.applier->writes, std::vector<std::string>{document.render(good)});
    EXPECT_EQ(f.service.savedProfiles(), good);

    // An applier that fails stops before the profiles are saved.
    f.applier->failWith = "no";
    // The applier throws before the profiles are written, so the saved list stays `good`.
    std::vector<HostsProfile> other{profile("Home", true, "10.0.0.6 b.test")};
    EXPECT_THROW(f.service.save(document, other), HostsApplyError);
    EXPECT_EQ(f.service.savedProfiles(), good);
}

// The file size is set to 2^32 = 4,294,967,296 bytes. Every read path (load, currentText and the
// static readText) throws std::length_error with the same message.
TEST(HostsService, AFileTooLargeToParseIsRefusedUnread) {
    Fixture f;
    // Sparse: 4 GiB that take no room, and would take 4 GiB of memory if they were read.
    f.put(f.paths.hostsFile, "127.0.0.1 localhost\n");
    fs::resize_file(f.paths.hostsFile, std::uintmax_t{1} << 32);
    const std::string message = "The file is 4 GB or larger, more than Quillfern can read.";
    // Each entry point runs in turn. ADD_FAILURE is non-fatal, so one path failing to throw does
    // not stop the others from being checked.
    for (auto read : std::initializer_list<std::function<void()>>{
             [&] { f.service.load(); }, [&] { f.service.currentText(); },
             [&] { HostsService::readText(f.paths.hostsFile); }}) {
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const std::length_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}
