/*
 * Tests the loading side of AppModel. load fills the hosts text, the parsed document, the
 * profiles, the environment settings, the zprofile check, the values that apps get from launchctl,
 * the backup lists and the helper state, and it leaves the notice, pane, search and preview as
 * they were. Each test builds a ModelFixture, writes files into its temporary paths, sets answers
 * on the fake runner and service management, then calls load, syncHostsFile or one of the refresh
 * methods, and checks values and signal counts. Failure paths are covered too: an unreadable or
 * oversized hosts file keeps the previous hosts side, broken settings give the defaults, and a
 * damaged zprofile block is reported. syncHostsFile moves the saved profiles to match the file
 * while keeping unsaved edits in the window.
 */
#include <QSignalSpy>
#include <QtTest>
#include <chrono>

#include "ModelTestSupport.hpp"
#include "quillfern/ZprofileBlock.hpp"

using namespace quillfern;
using namespace quillfern::testing;
using namespace std::chrono_literals;

namespace {

// A marked block for a profile named Work. The markers carry only the name, so load ties the block
// to a saved profile by name.
const std::string workBlock =
    "# >>> Quillfern profile: Work >>>\n"
    "10.0.0.5\tdev.test\n"
    "# <<< Quillfern profile: Work <<<\n";

// After load, the model's render must reproduce this byte for byte, blank line included.
const std::string hostsWithWork = "127.0.0.1\tlocalhost\n\n" + workBlock;

// Each call draws a fresh random id, so tests can check that ids survive a load or sync.
HostsProfile profile(const std::string& name, bool enabled, std::vector<HostEntry> entries = {}) {
    return HostsProfile{Uuid::random(), name, "briefcase", enabled, std::move(entries)};
}

// Each variable gets a fresh id, so two variables with the same name stay distinct entries.
EnvVariable variable(const std::string& name, const std::string& value = "v") {
    return EnvVariable{Uuid::random().string(), name, value, true, true, true, false, ""};
}

// Saves through HostsService, as the app does, so the file has the format that load reads back.
void saveProfiles(const ModelFixture& f, const std::vector<HostsProfile>& profiles) {
    HostsService(f.paths, f.applier).saveProfiles(profiles);
}

void saveEnvironment(const ModelFixture& f, const EnvConfig& config) {
    writeText(f.paths.environmentFile(), config.encoded());
}

// Load reads this record. With one naming FOO, canUndoEnv is true; when it is missing, not an
// object, or has empty appNames, canUndoEnv is false.
const std::filesystem::path recordFile(const ModelFixture& f) {
    return f.paths.support / "environment-last-apply.json";
}

// Keeps only the launchctl getenv invocations from the runner's log; element 2 of each is the
// variable name.
std::vector<std::vector<std::string>> getenvCalls(const FakeRunner& runner) {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : runner.calls()) {
        if (call.size() >= 2 && call[0] == "launchctl" && call[1] == "getenv") calls.push_back(call);
    }
    return calls;
}

}  // namespace

class AppModelLoadingTests : public QObject {
    Q_OBJECT

private slots:
    void loadFillsTheModel() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts(hostsWithWork);
        const HostsProfile savedWork = profile("Work", false);
        const HostsProfile savedHome =
            profile("Home", true, {HostEntry{Uuid::random(), "10.1.1.1", {"h.test"}, "", true}});
        saveProfiles(f, {savedWork, savedHome});

        EnvConfig config = EnvConfig::initial();
        config.variables = {variable("FOO", "bar")};
        config.managePath = true;
        saveEnvironment(f, config);
        writeText(recordFile(f), R"({"appNames": ["FOO"], "date": "2026-01-02T03:04:05Z"})");
        writeText(f.paths.zprofile, "export A=1\n");

        const auto now = std::chrono::system_clock::now();
        // Two backups of each kind, an hour apart, so the list order can be checked.
        for (const char* kind : {"hosts", "zprofile", "launchagent"}) {
            BackupStore store(f.paths.backupsFolder() / kind, kind, 50);
            store.save(std::string("old ") + kind, now - 3600s);
            store.save(std::string("new ") + kind, now);
        }
        f.runner->setAnswer("launchctl getenv FOO", {0, "bar\n"});
        f.runner->setAnswer("launchctl getenv PATH", {0, "/usr/bin:/bin\n"});
        f.serviceManagement->currentStatus = 1;

        // What a load must not touch.
        m.setNotice(Notice::error("Earlier."));
        m.setPane(Pane::backups);
        m.setSearch("dev");
        m.setPreview(TextPreview{Uuid::random(), "T", "x"});

        QSignalSpy hostsState(&m, &AppModel::hostsStateChanged);
        m.load();
        // A load that reads the hosts file emits hostsStateChanged once.
        QCOMPARE(hostsState.count(), 1);

        QCOMPARE(m.hostsText(), hostsWithWork);
        QCOMPARE(m.doc().blocks.size(), size_t(1));
        QCOMPARE(m.doc().render(m.profiles()), hostsWithWork);
        QCOMPARE(m.profiles().size(), size_t(2));
        QCOMPARE(m.profiles()[0].name, std::string("Work"));
        QVERIFY(m.profiles()[0].id == savedWork.id);
        // Work was saved disabled but becomes enabled because its block is in the file. Home was
        // saved enabled but has no block, so it becomes disabled: the file decides.
        QVERIFY(m.profiles()[0].enabled);  // its block is in the file
        QCOMPARE(m.profiles()[0].entries.size(), size_t(1));
        QVERIFY(!m.profiles()[1].enabled);  // no block
        // Saved and window profiles match after a load, so nothing counts as unsaved.
        QVERIFY(m.savedProfiles() == m.profiles());
        QVERIFY(!m.readError());
        QVERIFY(!m.hasUnsavedChanges());

        QVERIFY(m.envConfig() == config);
        QVERIFY(m.savedEnv() == config);
        QVERIFY(m.canUndoEnv());
        QVERIFY(!m.zprofileProblem());
        // The trailing newline of each launchctl answer is dropped: "bar\n" becomes "bar".
        QVERIFY(
            (m.appValues() == std::map<std::string, std::string>{{"FOO", "bar"}, {"PATH", "/usr/bin:/bin"}}));

        for (const auto* list : {&m.hostsBackups(), &m.zprofileBackups(), &m.agentBackups()}) {
            QCOMPARE(list->size(), size_t(2));
            // Backup lists are ordered newest first.
            QVERIFY((*list)[0].date > (*list)[1].date);
        }
        QCOMPARE(readText(m.hostsBackups()[0].url), std::string("new hosts"));
        QCOMPARE(readText(m.agentBackups()[1].url), std::string("old launchagent"));
        QCOMPARE(m.helperState(), HelperState::on);

        QCOMPARE(m.notice(), std::optional<Notice>(Notice::error("Earlier.")));
        QCOMPARE(m.pane(), Pane::backups);
        QCOMPARE(m.search(), QString("dev"));
        QVERIFY(m.preview());
    }

    void loadReplacesUnsavedEdits() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts(hostsWithWork);
        m.load();
        m.saveEntry(EntryEditRequest{HostEntry{Uuid::random(), "10.9.9.9", {"x.test"}, "", true},
                                     std::nullopt, true});
        m.addProfile("New", "star");
        EnvConfig edited = m.envConfig();
        edited.managePath = true;
        m.setEnvConfig(edited);
        QVERIFY(m.hasUnsavedChanges());

        // The reload discards the new entry, the added profile and the environment edit. The one
        // profile left comes from the Work block in the file.
        m.load();
        QVERIFY(!m.hasUnsavedChanges());
        QCOMPARE(m.profiles().size(), size_t(1));
        QVERIFY(!m.envConfig().managePath);
        QVERIFY(m.envConfig() == m.savedEnv());
    }

    void unreadableHostsFileKeepsTheHostsSideAndLoadsTheRest() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts(hostsWithWork);
        m.load();
        const std::string text = m.hostsText();
        const auto profiles = m.profiles();
        const HostsDocument doc = m.doc();

        std::filesystem::remove(f.paths.hostsFile);
        // A directory in place of the file makes the read fail with is_a_directory, whatever the
        // permissions.
        std::filesystem::create_directory(f.paths.hostsFile);  // unreadable as a file, even for root
        EnvConfig config = EnvConfig::initial();
        config.variables = {variable("NEW")};
        saveEnvironment(f, config);
        m.setNotice(Notice::success("Kept."));

        QSignalSpy hostsState(&m, &AppModel::hostsStateChanged);
        m.load();
        QVERIFY(m.readError());
        const QString prefix = "Couldn't read " + QString::fromStdString(f.paths.hostsFile.string()) + ": ";
        QVERIFY2(m.readError()->startsWith(prefix), qPrintable(*m.readError()));
        // The path is named once, followed by the system's own description of the failure.
        QCOMPARE(*m.readError(),
                 prefix + QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message()));
        // The hosts side keeps the previous load's text, document and profiles and emits nothing.
        // The environment is still reloaded, and the notice stays as it was.
        QCOMPARE(m.hostsText(), text);
        QVERIFY(m.doc() == doc);
        QVERIFY(m.profiles() == profiles);
        QVERIFY(m.savedProfiles() == profiles);
        QCOMPARE(hostsState.count(), 0);
        QVERIFY(m.envConfig() == config);
        QCOMPARE(m.notice(), std::optional<Notice>(Notice::success("Kept.")));

        // A file too large to parse says so, and is not read (sparse here: it takes no room).
        std::filesystem::remove(f.paths.hostsFile);
        f.writeHosts("127.0.0.1\tlocalhost\n");
        // 1 << 32 is 4,294,967,296 bytes, the smallest size that the test expects to be refused
        // without being read.
        std::filesystem::resize_file(f.paths.hostsFile, std::uintmax_t{1} << 32);
        m.load();
        QCOMPARE(m.readError(), std::optional<QString>(
                                    prefix + "The file is 4 GB or larger, more than Quillfern can read."));
        QCOMPARE(m.hostsText(), text);
        QVERIFY(m.doc() == doc);

        // A later good read clears the message.
        std::filesystem::remove(f.paths.hostsFile);
        f.writeHosts("127.0.0.1\tlocalhost\n");
        m.load();
        // A successful read clears readError and replaces the hosts text.
        QVERIFY(!m.readError());
        QCOMPARE(m.hostsText(), std::string("127.0.0.1\tlocalhost\n"));
    }

    // What the views wait for: told once, when the first load ends (whether or not the hosts
    // file could be read), after that load's own signals.
    void loadedOnceTheFirstLoadHasEnded() {
        ModelFixture f;
        AppModel& m = *f.model;
        std::filesystem::create_directories(f.paths.hostsFile);  // unreadable as a file
        f.serviceManagement->currentStatus = 1;
        QStringList told;
        connect(&m, &AppModel::hostsStateChanged, this, [&] { told << "hosts"; });
        connect(&m, &AppModel::helperStateChanged, this, [&] { told << "helper"; });
        connect(&m, &AppModel::loadedChanged, this, [&] { told << (m.loaded() ? "loaded" : "not loaded"); });
        QVERIFY(!m.loaded());
        // syncHostsFile before any load does not mark the model loaded.
        m.syncHostsFile();
        QVERIFY(!m.loaded());

        m.load();
        QVERIFY(m.readError());
        // The unreadable file gives no hosts signal. Status 1 changes the helper from off to on,
        // and loadedChanged comes last.
        QCOMPARE(told, QStringList({"helper", "loaded"}));

        told.clear();
        std::filesystem::remove(f.paths.hostsFile);
        f.writeHosts(hostsWithWork);
        m.load();
        // The second load emits only hosts: the helper state is unchanged, and loaded is announced
        // once only.
        QCOMPARE(told, QStringList{"hosts"});
        QVERIFY(m.loaded());
    }

    void missingOrBrokenSettingsGiveTheDefaults_data() {
        // An empty value means that no file is written for that row.
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("no files") << QByteArray() << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{nope") << QByteArray("[]");
        // The settings lack variables, so the whole file is rejected rather than partly used. The
        // test expects defaults, not the managePath true given here.
        QTest::newRow("a member missing")
            << QByteArray(R"({"managePath": true, "path": [], "pathForApps": true,
            "pathForShells": true})")
            << QByteArray(R"({"appNames": []})");
    }

    void missingOrBrokenSettingsGiveTheDefaults() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, record);
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts("127.0.0.1\tlocalhost\n");
        if (!settings.isEmpty()) writeText(f.paths.environmentFile(), settings.toStdString());
        if (!record.isEmpty()) writeText(recordFile(f), record.toStdString());
        m.setNotice(std::nullopt);
        m.load();
        const EnvConfig& config = m.envConfig();
        QVERIFY(config.variables.empty());
        QCOMPARE(config.path.size(), size_t(1));
        // The default PATH list holds one entry, an enabled reference to the existing PATH.
        QVERIFY(config.path[0].isExistingPath());
        QVERIFY(config.path[0].enabled);
        QVERIFY(!config.managePath);
        QVERIFY(config.pathForApps && config.pathForShells);
        QVERIFY(m.savedEnv() == config);
        QVERIFY(!m.canUndoEnv());
        // Missing or broken settings raise no notice.
        QVERIFY(!m.notice());
    }

    void damagedZprofileBlockIsReported() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts("127.0.0.1\tlocalhost\n");
        // A start marker with no end marker counts as damaged. Adding the end marker clears the
        // problem on the next load.
        writeText(f.paths.zprofile,
                  "export A=1\n" + std::string(ZprofileBlock::startMarker) + "\nexport B=2\n");
        m.load();
        QCOMPARE(m.zprofileProblem(),
                 std::optional<QString>(
                     "Quillfern's block in ~/.zprofile is damaged (a marker is missing or doubled). "
                     "Fix the marker lines by hand, then try again."));

        writeText(f.paths.zprofile, "export A=1\n" + std::string(ZprofileBlock::startMarker) +
                                        "\nexport B=2\n" + std::string(ZprofileBlock::endMarker) + "\n");
        m.load();
        QVERIFY(!m.zprofileProblem());
    }

    // Each valid name once, PATH always, invalid names never; failures and empty answers are absent.
    void refreshAppValuesAsksLaunchctlOncePerValidName() {
        ModelFixture f;
        AppModel& m = *f.model;
        EnvConfig config = EnvConfig::initial();
        // The two FOO entries are asked about once. 1BAD starts with a digit and is never asked.
        // EMPTY is asked even with forApps false. FAILS is asked, but its exit status 1 keeps it
        // out of the result.
        config.variables = {variable("FOO"), variable("FOO"), variable("1BAD"), variable("EMPTY"),
                            variable("FAILS")};
        config.variables[1].enabled = false;
        config.variables[3].forApps = false;
        m.setEnvConfig(config);
        f.runner->setAnswer("launchctl getenv FOO", {0, "x y\n"});
        f.runner->setAnswer("launchctl getenv 1BAD", {0, "never\n"});
        f.runner->setAnswer("launchctl getenv EMPTY", {0, ""});
        f.runner->setAnswer("launchctl getenv FAILS", {1, "oops\n"});
        f.runner->setAnswer("launchctl getenv PATH", {0, "/usr/bin\n\n"});

        m.refreshAppValues();
        auto calls = getenvCalls(*f.runner);
        std::multiset<std::string> asked;
        for (const auto& call : calls) asked.insert(call.at(2));
        QVERIFY((asked == std::multiset<std::string>{"EMPTY", "FAILS", "FOO", "PATH"}));
        QVERIFY(
            (m.appValues() == std::map<std::string, std::string>{{"FOO", "x y"}, {"PATH", "/usr/bin\n"}}));

        QSignalSpy spy(&m, &AppModel::appValuesChanged);
        // The same answers again leave the values unchanged, so no signal is emitted.
        m.refreshAppValues();
        QCOMPARE(spy.count(), 0);
    }

    void refreshBackupsListsEachKind() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.refreshBackups();
        QVERIFY(m.hostsBackups().empty() && m.zprofileBackups().empty() && m.agentBackups().empty());

        const auto now = std::chrono::system_clock::now();
        BackupStore(f.paths.backupsFolder() / "zprofile", "zprofile", 50).save("z", now);
        // Wrong kind for its folder: not listed.
        BackupStore(f.paths.backupsFolder() / "hosts", "zprofile", 50).save("z", now);
        QSignalSpy hostsSpy(&m, &AppModel::hostsBackupsChanged);
        QSignalSpy zprofileSpy(&m, &AppModel::zprofileBackupsChanged);
        m.refreshBackups();
        // A signal is emitted only for a list whose contents changed.
        QCOMPARE(hostsSpy.count(), 0);
        QCOMPARE(zprofileSpy.count(), 1);
        QCOMPARE(m.zprofileBackups().size(), size_t(1));
        QVERIFY(m.hostsBackups().empty());
        QVERIFY(m.agentBackups().empty());
    }

    void refreshHelperStateNotifiesOnlyOnChange() {
        ModelFixture f;
        AppModel& m = *f.model;
        QSignalSpy spy(&m, &AppModel::helperStateChanged);
        // Status 0 gives off, 1 on, 2 needsApproval and 3 notFound, and the unknown 7 falls back
        // to off. The signal fires only when the state differs: the model starts off, so the
        // counts run 0, 0, 1, 1, 2, 3, 4.
        const std::pair<long, HelperState> steps[] = {
            {0, HelperState::off},
            {0, HelperState::off},
            {2, HelperState::needsApproval},
            {2, HelperState::needsApproval},
            {3, HelperState::notFound},
            {7, HelperState::off},
            {1, HelperState::on},
        };
        const int expectedSignals[] = {0, 0, 1, 1, 2, 3, 4};
        for (size_t i = 0; i < std::size(steps); ++i) {
            f.serviceManagement->currentStatus = steps[i].first;
            m.refreshHelperState();
            QVERIFY(m.helperState() == steps[i].second);
            QCOMPARE(spy.count(), expectedSignals[i]);
        }
    }

    void syncHostsFileWithoutEditsFollowsTheFile() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts("127.0.0.1\tlocalhost\n");
        saveProfiles(f, {profile("Work", false)});
        m.load();
        const Uuid workID = m.profiles()[0].id;

        f.writeHosts(hostsWithWork);
        f.serviceManagement->currentStatus = 1;
        QSignalSpy hostsState(&m, &AppModel::hostsStateChanged);
        // With no edits, the saved and window profiles both follow the file, and ids are kept. The
        // helper state is refreshed too, from status 1 to on.
        m.syncHostsFile();
        QCOMPARE(hostsState.count(), 1);
        QCOMPARE(m.hostsText(), hostsWithWork);
        QVERIFY(m.savedProfiles()[0].enabled);
        QVERIFY(m.savedProfiles()[0].id == workID);
        QVERIFY(m.profiles() == m.savedProfiles());
        QCOMPARE(m.doc().render(m.profiles()), hostsWithWork);
        QVERIFY(!m.hasUnsavedChanges());
        QCOMPARE(m.helperState(), HelperState::on);
    }

    void syncHostsFileKeepsWindowEdits() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts("127.0.0.1\tlocalhost\n");
        saveProfiles(f, {profile("Work", false)});
        m.load();
        const HostEntry added{Uuid::random(), "10.9.9.9", {"new.test"}, "", true};
        m.saveEntry(EntryEditRequest{added, std::nullopt, true});
        const HostsDocument editedDoc = m.doc();
        const auto windowProfiles = m.profiles();

        f.writeHosts(hostsWithWork);
        m.syncHostsFile();
        QCOMPARE(m.hostsText(), hostsWithWork);
        QVERIFY(m.savedProfiles()[0].enabled);
        // The saved side follows the file, but the window keeps its edited document and profiles,
        // so it still has unsaved changes.
        QVERIFY(m.doc() == editedDoc);
        QVERIFY(m.profiles() == windowProfiles);
        QVERIFY(m.hasUnsavedChanges());
    }

    // The window never loaded: the saved profiles come from profiles.json.
    void syncHostsFileBeforeAnyLoadUsesTheSavedProfiles() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostsProfile work = profile("Work", false);
        const HostsProfile home = profile("Home", false);
        saveProfiles(f, {work, home});
        f.writeHosts(hostsWithWork);
        m.syncHostsFile();
        QCOMPARE(m.savedProfiles().size(), size_t(2));
        QVERIFY(m.savedProfiles()[0].id == work.id);
        QCOMPARE(m.savedProfiles()[0].symbol, std::string("briefcase"));
        // Work's block is in the file, so Work is enabled. Its saved symbol and id come from
        // profiles.json.
        QVERIFY(m.savedProfiles()[0].enabled);
        QVERIFY(m.savedProfiles()[1].id == home.id);
        QVERIFY(!m.savedProfiles()[1].enabled);
    }

    void syncHostsFileThatCannotBeReadChangesNothing() {
        ModelFixture f;
        AppModel& m = *f.model;
        f.writeHosts(hostsWithWork);
        m.load();
        // statusReads is taken here to show that the failed sync does not read the status again.
        const int statusReads = f.serviceManagement->statusReads;
        std::filesystem::remove(f.paths.hostsFile);
        f.serviceManagement->currentStatus = 1;

        QSignalSpy hostsState(&m, &AppModel::hostsStateChanged);
        QSignalSpy helper(&m, &AppModel::helperStateChanged);
        m.syncHostsFile();
        QCOMPARE(hostsState.count(), 0);
        QCOMPARE(helper.count(), 0);
        QCOMPARE(f.serviceManagement->statusReads.load(), statusReads);
        QCOMPARE(m.hostsText(), hostsWithWork);
        // The helper state stays off even though the status is now 1, because the failed read
        // skips the helper refresh.
        QCOMPARE(m.helperState(), HelperState::off);
    }
};

QTEST_GUILESS_MAIN(AppModelLoadingTests)
#include "AppModelLoadingTests.moc"
