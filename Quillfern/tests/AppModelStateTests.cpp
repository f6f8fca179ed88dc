/*
 * Tests the state that AppModel stores: its starting values, the shared instance and its standard
 * services, and how the process environment picks the hosts file. It also checks when each setter
 * emits its change signal, and the values derived from the stored ones: hostsStateChanged,
 * hasUnsavedChanges and errorCount. A table of PropertyRow entries drives the two notification
 * tests. Each row gives the property's signal, a write of its current value, a write of a new
 * value, and whether its setter signals even for an equal value. Every check builds its own
 * ModelFixture, so one row's writes cannot change what the next row starts from.
 */
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <functional>

#include "HelperClient.hpp"
#include "ModelTestSupport.hpp"
#include "quillfern/platform/ToolPaths.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

using Signal = void (AppModel::*)();

// One stored property: how to write it with its current value and with a different one.
struct PropertyRow {
    // Printed as the failure message. writesNotifyNoOtherProperty also matches rows by this name,
    // so every row needs a different one.
    const char* name;
    // A pointer to the change signal's member function, which QSignalSpy uses to find the signal
    // to watch.
    Signal signal;
    // Reads the property through its getter and writes the result straight back, so a setter that
    // compares values has nothing new to report.
    std::function<void(AppModel&)> writeSame;
    // Must give a value that differs from the one a fresh fixture starts with; otherwise the
    // expected single notification would not happen.
    std::function<void(AppModel&)> writeDifferent;
    bool notifiesAlways;  // no equality: every write notifies
};

// Each call draws a new random id, so two profiles made with the same name and flag are still
// unequal values.
HostsProfile profile(const std::string& name, bool enabled, std::vector<HostEntry> entries = {}) {
    return HostsProfile{Uuid::random(), name, "star", enabled, std::move(entries)};
}

// Each call draws a new random id, so entries with the same address and names still compare
// unequal.
HostEntry entry(const std::string& address, std::vector<std::string> names) {
    return HostEntry{Uuid::random(), address, std::move(names), "", true};
}

std::vector<PropertyRow> propertyTable() {
    // Builds a one-element backup list whose file is never created; the tests only compare lists,
    // and fresh models start with empty ones.
    const auto backups = [](const char* name) {
        return std::vector<Backup>{
            Backup(std::filesystem::path("/tmp") / name, std::chrono::system_clock::now())};
    };
    // Six rows always notify: paths, applier, runner, entryEditor, variableEditor and preview.
    // Their new values are a new path root, new shared fakes, new editor requests and a preview
    // with a fresh id. For savedEnv the new value is the current envConfig, which starts with a
    // different placeholder id.
    return {
        {"paths", &AppModel::pathsChanged, [](AppModel& m) { m.setPaths(m.paths()); },
         [](AppModel& m) { m.setPaths(QuillfernPaths(std::filesystem::path("/elsewhere"))); }, true},
        {"applier", &AppModel::applierChanged, [](AppModel& m) { m.setApplier(m.applier()); },
         [](AppModel& m) { m.setApplier(std::make_shared<FakeApplier>()); }, true},
        {"runner", &AppModel::runnerChanged, [](AppModel& m) { m.setRunner(m.runner()); },
         [](AppModel& m) { m.setRunner(std::make_shared<FakeRunner>()); }, true},
        {"pane", &AppModel::paneChanged, [](AppModel& m) { m.setPane(m.pane()); },
         [](AppModel& m) { m.setPane(Pane::helper); }, false},
        {"notice", &AppModel::noticeChanged, [](AppModel& m) { m.setNotice(m.notice()); },
         [](AppModel& m) { m.setNotice(Notice::error("Broken.")); }, false},
        {"busy", &AppModel::busyChanged, [](AppModel& m) { m.setBusy(m.busy()); },
         [](AppModel& m) { m.setBusy(true); }, false},
        {"hostsText", &AppModel::hostsTextChanged, [](AppModel& m) { m.setHostsText(m.hostsText()); },
         [](AppModel& m) { m.setHostsText("127.0.0.1 localhost\n"); }, false},
        {"doc", &AppModel::docChanged, [](AppModel& m) { m.setDoc(m.doc()); },
         [](AppModel& m) { m.setDoc(HostsDocument::parse("127.0.0.1 localhost\n")); }, false},
        {"profiles", &AppModel::profilesChanged, [](AppModel& m) { m.setProfiles(m.profiles()); },
         [](AppModel& m) { m.setProfiles({profile("Work", false)}); }, false},
        {"savedProfiles", &AppModel::savedProfilesChanged,
         [](AppModel& m) { m.setSavedProfiles(m.savedProfiles()); },
         [](AppModel& m) { m.setSavedProfiles({profile("Work", true)}); }, false},
        {"readError", &AppModel::readErrorChanged, [](AppModel& m) { m.setReadError(m.readError()); },
         [](AppModel& m) { m.setReadError(QStringLiteral("Couldn't read /etc/hosts: gone")); }, false},
        {"search", &AppModel::searchChanged, [](AppModel& m) { m.setSearch(m.search()); },
         [](AppModel& m) { m.setSearch(QStringLiteral("dev")); }, false},
        {"selectedProfile", &AppModel::selectedProfileChanged,
         [](AppModel& m) { m.setSelectedProfile(m.selectedProfile()); },
         [](AppModel& m) { m.setSelectedProfile(Uuid::random()); }, false},
        {"entryEditor", &AppModel::entryEditorChanged, [](AppModel& m) { m.setEntryEditor(m.entryEditor()); },
         [](AppModel& m) {
             // The editor request is built around an entry with a fresh id, so each call gives a
             // new value.
             m.setEntryEditor(EntryEditRequest{entry("10.0.0.1", {"a.test"}), std::nullopt, true});
         },
         true},
        {"confirmRestoreDefault", &AppModel::confirmRestoreDefaultChanged,
         [](AppModel& m) { m.setConfirmRestoreDefault(m.confirmRestoreDefault()); },
         [](AppModel& m) { m.setConfirmRestoreDefault(true); }, false},
        {"envConfig", &AppModel::envConfigChanged, [](AppModel& m) { m.setEnvConfig(m.envConfig()); },
         [](AppModel& m) {
             // Copies the current settings and turns on managePath, which a fresh model has off,
             // so the new value differs in that one field.
             EnvConfig config = m.envConfig();
             config.managePath = true;
             m.setEnvConfig(config);
         },
         false},
        {"savedEnv", &AppModel::savedEnvChanged, [](AppModel& m) { m.setSavedEnv(m.savedEnv()); },
         [](AppModel& m) { m.setSavedEnv(m.envConfig()); }, false},
        {"variableEditor", &AppModel::variableEditorChanged,
         [](AppModel& m) { m.setVariableEditor(m.variableEditor()); },
         [](AppModel& m) {
             // A variable editor request with fixed fields; this row notifies on every write, even
             // without a change in value.
             m.setVariableEditor(
                 VariableEditRequest{EnvVariable{"ID", "A", "1", true, true, true, false, ""}, true});
         },
         true},
        {"revealed", &AppModel::revealedChanged, [](AppModel& m) { m.setRevealed(m.revealed()); },
         [](AppModel& m) { m.setRevealed({"some-id"}); }, false},
        {"appValues", &AppModel::appValuesChanged, [](AppModel& m) { m.setAppValues(m.appValues()); },
         [](AppModel& m) {
             // One PATH value is enough to differ from the empty map a fresh model starts with.
             m.setAppValues({{"PATH", "/usr/bin"}});
         },
         false},
        {"canUndoEnv", &AppModel::canUndoEnvChanged, [](AppModel& m) { m.setCanUndoEnv(m.canUndoEnv()); },
         [](AppModel& m) { m.setCanUndoEnv(true); }, false},
        {"zprofileProblem", &AppModel::zprofileProblemChanged,
         [](AppModel& m) { m.setZprofileProblem(m.zprofileProblem()); },
         [](AppModel& m) { m.setZprofileProblem(QStringLiteral("Damaged.")); }, false},
        {"hostsBackups", &AppModel::hostsBackupsChanged,
         [](AppModel& m) { m.setHostsBackups(m.hostsBackups()); },
         [backups](AppModel& m) { m.setHostsBackups(backups("hosts 1")); }, false},
        {"zprofileBackups", &AppModel::zprofileBackupsChanged,
         [](AppModel& m) { m.setZprofileBackups(m.zprofileBackups()); },
         [backups](AppModel& m) { m.setZprofileBackups(backups("zprofile 1")); }, false},
        {"agentBackups", &AppModel::agentBackupsChanged,
         [](AppModel& m) { m.setAgentBackups(m.agentBackups()); },
         [backups](AppModel& m) { m.setAgentBackups(backups("launchagent 1")); }, false},
        {"preview", &AppModel::previewChanged, [](AppModel& m) { m.setPreview(m.preview()); },
         [](AppModel& m) {
             // The preview gets a new random id each time, which alone makes it a new value.
             m.setPreview(TextPreview{Uuid::random(), "Title", "Text"});
         },
         true},
        {"helperState", &AppModel::helperStateChanged, [](AppModel& m) { m.setHelperState(m.helperState()); },
         [](AppModel& m) { m.setHelperState(HelperState::needsApproval); }, false},
    };
}

}  // namespace

class AppModelStateTests : public QObject {
    Q_OBJECT

private slots:
    // Pins the values a freshly built fixture model starts with, including the applier and runner
    // the fixture injects.
    void initialValues() {
        ModelFixture f;
        const AppModel& m = *f.model;
        QCOMPARE(m.pane(), Pane::hosts);
        QVERIFY(!m.notice());
        QVERIFY(!m.busy());
        QVERIFY(m.hostsText().empty());
        QVERIFY(m.doc().lines.empty());
        QVERIFY(m.doc().blocks.empty());
        QVERIFY(m.doc().trailingNewline);
        QVERIFY(m.profiles().empty());
        QVERIFY(m.savedProfiles().empty());
        QVERIFY(!m.readError());
        QVERIFY(m.search().isEmpty());
        QVERIFY(!m.selectedProfile());
        QVERIFY(!m.entryEditor());
        QVERIFY(!m.confirmRestoreDefault());
        QVERIFY(!m.variableEditor());
        QVERIFY(m.revealed().empty());
        QVERIFY(m.appValues().empty());
        QVERIFY(!m.canUndoEnv());
        QVERIFY(!m.zprofileProblem());
        QVERIFY(m.hostsBackups().empty() && m.zprofileBackups().empty() && m.agentBackups().empty());
        QVERIFY(!m.preview());
        QCOMPARE(m.helperState(), HelperState::off);
        QCOMPARE(m.paths().hostsFile, f.paths.hostsFile);
        // Both sides are cast to the base pointer type so that QCOMPARE compares one pointer type
        // and checks the object is the same one.
        QCOMPARE(m.applier().get(), static_cast<HostsApplier*>(f.applier.get()));
        QCOMPARE(m.runner().get(), static_cast<CommandRunner*>(f.runner.get()));
        // With empty text, an empty document and no profiles, nothing counts as unsaved.
        QVERIFY(!m.hasUnsavedChanges());
    }

    // The one application model runs on the real locations, the helper client and the system's
    // runner. Making it reads and writes nothing.
    void sharedModelUsesTheStandardServices() {
        // A second call must return the same object, which the next comparison checks by address.
        AppModel& shared = AppModel::shared();
        QCOMPARE(&AppModel::shared(), &shared);
        QCOMPARE(shared.paths().hostsFile, std::filesystem::path("/etc/hosts"));
        // dynamic_cast checks the concrete type behind the base-class pointer; a null result fails
        // the check.
        QVERIFY(dynamic_cast<HelperClient*>(shared.applier().get()));
        QVERIFY(dynamic_cast<SystemRunner*>(shared.runner().get()));
        QCOMPARE(shared.helperState(), HelperState::off);
        QVERIFY(shared.hostsText().empty());
    }

    // The standard services send the macOS tool paths to this platform's stand-ins, so the
    // model's launchctl and DNS flush run something that exists here.
    void standardServicesReachTheToolStandIns() {
        // Called twice before checking, so the tool mapping must survive being set up more than
        // once.
        AppModel::Services::standard();
        AppModel::Services::standard();
        const auto standIns = ToolPaths::built();
        QCOMPARE(SystemRunner::resolveToolPath("/bin/launchctl"), standIns.launchctl);
        QCOMPARE(SystemRunner::resolveToolPath("/usr/bin/dscacheutil"), standIns.dscacheutil);
        // A path outside the mapped tools comes back unchanged.
        QCOMPARE(SystemRunner::resolveToolPath("/bin/zsh"), std::string("/bin/zsh"));
        // The stand-in itself answers: a usage error, which touches no cache.
        QCOMPARE(SystemRunner().run("/usr/bin/dscacheutil", {"--no-such-option"}).status, 64);
    }

    // The development hosts file is honoured only together with a helper socket of its own.
    void developmentHostsFileNeedsTheHelperSocket() {
        // Saved so the socket variable can be put back as it was, whether set or unset, after the
        // test changes it.
        const QByteArray savedSocket = qgetenv(HelperClient::socketVariable);
        qunsetenv(HelperClient::socketVariable);
        qputenv(AppModel::Services::developmentHostsVariable, "/tmp/dev-hosts");
        // The development hosts variable alone is ignored, because no socket variable is set yet.
        QCOMPARE(AppModel::Services::standard().paths.hostsFile, std::filesystem::path("/etc/hosts"));
        qputenv(HelperClient::socketVariable, "/tmp/dev-helper.sock");
        // With both variables set, the development path is used.
        QCOMPARE(AppModel::Services::standard().paths.hostsFile, std::filesystem::path("/tmp/dev-hosts"));
        qunsetenv(AppModel::Services::developmentHostsVariable);
        // Removing the hosts variable goes back to /etc/hosts even though the socket variable is
        // still set.
        QCOMPARE(AppModel::Services::standard().paths.hostsFile, std::filesystem::path("/etc/hosts"));
        // qgetenv returns a null QByteArray for an unset variable, which tells "unset" apart from
        // "set but empty".
        if (savedSocket.isNull())
            qunsetenv(HelperClient::socketVariable);
        else
            qputenv(HelperClient::socketVariable, savedSocket);
    }

    // Both start as the placeholder settings, but with different placeholder ids.
    void initialEnvironmentSettingsDiffer() {
        // The same checks run over the editable settings and the saved ones through pointers to
        // both.
        ModelFixture f;
        for (const EnvConfig* config : {&f.model->envConfig(), &f.model->savedEnv()}) {
            QVERIFY(config->variables.empty());
            // Exactly one PATH row, with an empty folder and turned on.
            QCOMPARE(config->path.size(), size_t(1));
            QVERIFY(config->path[0].folder.empty());
            QVERIFY(config->path[0].enabled);
            QVERIFY(!config->managePath);
            QVERIFY(config->pathForApps);
            QVERIFY(config->pathForShells);
        }
        // Unequal only through their ids, since every field checked above matches.
        QVERIFY(f.model->envConfig() != f.model->savedEnv());
        f.model->load();
        // After load, the editable and saved settings are expected to match.
        QVERIFY(f.model->envConfig() == f.model->savedEnv());
    }

    // Equal writes are silent (except for the properties without equality); a different write
    // notifies once; writing that value again is silent.
    void writesNotifyOnlyOnChange() {
        // Each row gets a fresh fixture and spy, so signals from setting up the model or from
        // earlier rows are never counted.
        for (const PropertyRow& row : propertyTable()) {
            ModelFixture f;
            AppModel& m = *f.model;
            QSignalSpy spy(&m, row.signal);
            row.writeSame(m);
            // For a comparing setter, writing its own value is silent; for a notifiesAlways row,
            // it signals once.
            QVERIFY2(spy.count() == (row.notifiesAlways ? 1 : 0), row.name);
            spy.clear();
            row.writeDifferent(m);
            QVERIFY2(spy.count() == 1, row.name);
            spy.clear();
            // writeSame now writes back the value writeDifferent left. For busy, that traces as
            // false to false (0), false to true (1), then true to true (0).
            row.writeSame(m);
            QVERIFY2(spy.count() == (row.notifiesAlways ? 1 : 0), row.name);
        }
    }

    // Only the signal of the written property fires.
    void writesNotifyNoOtherProperty() {
        // Built once so spies and rows share one index order.
        const auto table = propertyTable();
        for (const PropertyRow& written : table) {
            ModelFixture f;
            // QSignalSpy is a QObject and cannot be copied, so each spy is held through a
            // unique_ptr in the vector.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const PropertyRow& row : table)
                spies.push_back(std::make_unique<QSignalSpy>(f.model.get(), row.signal));
            written.writeDifferent(*f.model);
            for (size_t i = 0; i < table.size(); ++i) {
                // Rows are matched by name, so only the written row's spy may show one signal and
                // all the others must show none.
                const int expected = table[i].name == std::string_view(written.name) ? 1 : 0;
                // The message reads "written -> observed", naming the row whose spy gave the wrong
                // count.
                QVERIFY2(spies[i]->count() == expected,
                         (std::string(written.name) + " -> " + table[i].name).c_str());
            }
        }
    }

    // Notices compare by kind and text. The same success text is silent, the same text as an error
    // signals, and clearing to nullopt signals again.
    void noticeEqualityIsByValue() {
        ModelFixture f;
        f.model->setNotice(Notice::success("Done."));
        QSignalSpy spy(f.model.get(), &AppModel::noticeChanged);
        f.model->setNotice(Notice::success("Done."));
        QCOMPARE(spy.count(), 0);
        f.model->setNotice(Notice::error("Done."));
        QCOMPARE(spy.count(), 1);
        f.model->setNotice(std::nullopt);
        QCOMPARE(spy.count(), 2);
    }

    // Title and text are unchanged, but the new random id still makes the write notify.
    void previewWithSameTextStillNotifies() {
        ModelFixture f;
        f.model->setPreview(TextPreview{Uuid::random(), "A", "text"});
        QSignalSpy spy(f.model.get(), &AppModel::previewChanged);
        f.model->setPreview(TextPreview{Uuid::random(), "A", "text"});
        QCOMPARE(spy.count(), 1);
    }

    // hostsStateChanged follows only hostsText, doc, profiles and savedProfiles. Writing search or
    // notice, or writing hostsText's current value again, leaves the count at four.
    void hostsStateFollowsTheFourHostsProperties() {
        ModelFixture f;
        AppModel& m = *f.model;
        QSignalSpy spy(&m, &AppModel::hostsStateChanged);
        m.setHostsText("a\n");
        m.setDoc(HostsDocument::parse("a\n"));
        m.setProfiles({profile("P", false)});
        m.setSavedProfiles({profile("P", false)});
        QCOMPARE(spy.count(), 4);
        m.setSearch("x");
        m.setNotice(Notice::success("ok"));
        m.setHostsText("a\n");
        QCOMPARE(spy.count(), 4);
    }

    // Unsaved changes come from two sources: a document that renders to other text than hostsText,
    // or profiles that differ from the saved ones.
    void hasUnsavedChanges() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.setHostsText("127.0.0.1\tlocalhost\n");
        m.setDoc(HostsDocument::parse(m.hostsText()));
        // A document parsed from the text renders that same text back, so nothing is unsaved.
        QVERIFY(!m.hasUnsavedChanges());

        // An extra entry line makes the rendered document differ from the text.
        m.setDoc(HostsDocument::parse("127.0.0.1\tlocalhost\n10.0.0.1\ta.test\n"));
        QVERIFY(m.hasUnsavedChanges());
        m.setDoc(HostsDocument::parse(m.hostsText()));

        // Only the enabled flag differs from the saved copy; the text already holds the block.
        HostsProfile on = profile("Work", true, {entry("10.0.0.5", {"dev.test"})});
        HostsProfile off = on;
        off.enabled = false;
        // The text is rendered with the profile's block already in it, so the text comparison
        // cannot be what flags the change.
        m.setHostsText(m.doc().render({on}));
        m.setProfiles({on});
        m.setSavedProfiles({off});
        // Shows the rendered text matches, leaving the enabled flag as the only difference.
        QCOMPARE(m.doc().render(m.profiles()), m.hostsText());
        QVERIFY(m.hasUnsavedChanges());
        m.setSavedProfiles({on});
        QVERIFY(!m.hasUnsavedChanges());
    }

    // Counts error-level findings only: warnings are left out, and so are profiles that are
    // switched off.
    void errorCountCountsErrorsOnly() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.setDoc(HostsDocument::parse("127.0.0.1 localhost\n"));
        QCOMPARE(m.errorCount(), 0);
        // A duplicate name is a warning only.
        m.setDoc(HostsDocument::parse("127.0.0.1 localhost\n127.0.0.1 localhost\n"));
        QCOMPARE(m.errorCount(), 0);
        // An unrecognised line and a missing localhost entry.
        m.setDoc(HostsDocument::parse("foo\n"));
        // The two errors are the unrecognised "foo" line and the missing localhost entry.
        QCOMPARE(m.errorCount(), 2);
        // A profile that is on is judged; one that is off is not.
        m.setDoc(HostsDocument::parse("127.0.0.1 localhost\n"));
        // "nowhere" is not a valid address, but the profile is off, so it is not judged.
        m.setProfiles({profile("Off", false, {entry("nowhere", {"a.test"})})});
        QCOMPARE(m.errorCount(), 0);
        m.setProfiles({profile("On", true, {entry("nowhere", {"a.test"})})});
        QCOMPARE(m.errorCount(), 1);
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(AppModelStateTests)
#include "AppModelStateTests.moc"
