/*
 * Drives AppModel's environment features through ModelFixture, whose runner is given canned
 * answers with setAnswer and records the calls it gets. The tests cover variable editing and
 * bindings, the notice an Apply leaves, undo, ~/.zprofile backups, editing PATH folders and
 * importing them from the login shell, previews, and revealing the backups folder. Most tests call
 * load() first, change the configuration, run one action, then compare the notice, the saved
 * settings and the files under the fixture's root. One test runs the real /bin/zsh with a
 * temporary ZDOTDIR and HOME and is skipped where zsh is missing.
 */
#include <QSignalSpy>
#include <QtTest>
#include <chrono>

#include "DateText.hpp"
#include "ModelTestSupport.hpp"
#include "quillfern/EnvCheck.hpp"

using namespace quillfern;
using namespace quillfern::testing;
using namespace std::chrono_literals;

namespace {

// Each call gets a fresh random string id, so two variables with the same name are still distinct.
EnvVariable variable(const std::string& name, const std::string& value = "v") {
    return EnvVariable{Uuid::random().string(), name, value, true, true, true, false, ""};
}

// Folders in list order; the empty string is the entry the import tests call the existing-PATH
// entry.
std::vector<std::string> folders(const EnvConfig& config) {
    std::vector<std::string> list;
    for (const PathEntry& entry : config.path) list.push_back(entry.folder);
    return list;
}

// The initial configuration with its PATH list replaced by the given folders, each enabled.
EnvConfig withPath(std::vector<std::string> list) {
    EnvConfig config = EnvConfig::initial();
    config.path.clear();
    for (auto& folder : list) config.path.push_back(PathEntry(Uuid::random().string(), folder, true));
    return config;
}

// What the shell printed, as the runner hands it back: startup noise around the marked PATH.
std::string shellOutput(const std::string& path) {
    // Startup output, some of it colon-separated, sits before and after the PATH, which is wrapped
    // in two marker bytes; the import must take only what lies between them.
    return "Last login: yesterday\nwarning: a:b:c\n\x02" + path + "\x03zlogout noise\n";
}

}  // namespace

class AppModelEnvironmentTests : public QObject {
    Q_OBJECT

private slots:
    // newVariable opens a new request for an empty-named, enabled variable for apps and shells,
    // not secret, with a non-empty id.
    void variableRequestsAndEdits() {
        ModelFixture f;
        AppModel& m = *f.model;

        m.newVariable();
        QVERIFY(m.variableEditor());
        QVERIFY(m.variableEditor()->isNew);
        const EnvVariable fresh = m.variableEditor()->variable;
        QCOMPARE(fresh.name, std::string());
        QVERIFY(fresh.enabled && fresh.forApps && fresh.forShells && !fresh.secret);
        QVERIFY(!fresh.id.empty());

        EnvVariable foo = fresh;
        foo.name = "FOO";
        // Saving closes the editor; saving an id already present replaces that variable in place,
        // keeping the order FOO, BAR.
        m.saveVariable(foo);
        QVERIFY(!m.variableEditor());
        EnvVariable bar = variable("BAR");
        m.saveVariable(bar);
        foo.value = "changed";
        m.saveVariable(foo);  // replaces in place
        QCOMPARE(m.envConfig().variables.size(), size_t(2));
        QCOMPARE(m.envConfig().variables[0], foo);
        QCOMPARE(m.envConfig().variables[1], bar);

        m.editVariable(bar.id);
        QVERIFY(m.variableEditor() && !m.variableEditor()->isNew);
        QCOMPARE(m.variableEditor()->variable, bar);
        m.setVariableEditor(std::nullopt);
        // An unknown id leaves the editor closed.
        m.editVariable("no such id");
        QVERIFY(!m.variableEditor());

        QSignalSpy changed(&m, &AppModel::envConfigChanged);
        // Unknown ids are ignored, and the whole call emits one change.
        m.deleteVariables({foo.id, "unknown"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m.envConfig().variables, std::vector<EnvVariable>{bar});
    }

    // A binding reads and writes the stored variable by id. After deletion the model gives no new
    // binding, and a kept one returns a fresh default with a new id on each read while its writes
    // are dropped.
    void variableBindingFollowsTheVariable() {
        ModelFixture f;
        AppModel& m = *f.model;
        const EnvVariable foo = variable("FOO");
        m.saveVariable(foo);

        QVERIFY(!m.variableBinding("unknown"));
        auto binding = m.variableBinding(foo.id);
        QVERIFY(binding);
        QCOMPARE(binding->get(), foo);
        EnvVariable off = foo;
        off.enabled = false;
        binding->set(off);
        QCOMPARE(m.envConfig().variables.front(), off);

        m.deleteVariables({foo.id});
        QVERIFY(!m.variableBinding(foo.id));
        // A binding kept past the deletion reads a fresh default and writes nothing.
        const EnvVariable a = binding->get();
        const EnvVariable b = binding->get();
        QVERIFY(a.id != foo.id && a.id != b.id);
        QCOMPARE(a.name, std::string());
        QSignalSpy changed(&m, &AppModel::envConfigChanged);
        binding->set(off);
        QCOMPARE(changed.count(), 0);
        QVERIFY(m.envConfig().variables.empty());
    }

    // The notice lists what Apply did; when launchctl setenv fails, the failing name and its exit
    // status are appended and the notice becomes an error.
    void applyNoticeSaysWhatChanged_data() {
        QTest::addColumn<bool>("withFoo");
        QTest::addColumn<QString>("setenvAnswer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");

        // With no variables the notice says nothing changed.
        QTest::newRow("nothing to do") << false << ""
                                       << "Nothing needed changing." << false;
        QTest::newRow("a variable for apps and shells")
            << true << ""
            << "Applied: updated ~/.zprofile (new Terminal windows get it); updated the login agent; set 1 "
               "for "
               "apps now (reopen an app to see it)."
            << false;
        QTest::newRow("launchctl fails") << true << "fail"
                                         << "Applied: updated ~/.zprofile (new Terminal windows get it); "
                                            "updated the login agent. launchctl "
                                            "setenv FOO failed (1)"
                                         << true;
    }

    void applyNoticeSaysWhatChanged() {
        QFETCH(bool, withFoo);
        QFETCH(QString, setenvAnswer);
        QFETCH(QString, text);
        QFETCH(bool, isError);

        ModelFixture f;
        AppModel& m = *f.model;
        m.load();
        if (withFoo) m.saveVariable(variable("FOO", "bar"));
        // Every setenv call is answered with exit status 1, which appears in the expected text.
        if (!setenvAnswer.isEmpty()) f.runner->setAnswer("launchctl setenv", {1, "no"});
        // getenv FOO answers "bar" plus a line feed; appValues is expected to hold "bar" without
        // it.
        f.runner->setAnswer("launchctl getenv FOO", {0, "bar\n"});

        m.applyEnvironment();
        QCOMPARE(m.notice(), Notice({text, isError}));
        // Even when setenv fails, the applied settings become the saved ones and undo is offered.
        QCOMPARE(m.savedEnv(), m.envConfig());
        QVERIFY(m.canUndoEnv());
        if (withFoo) QCOMPARE(m.appValues().at("FOO"), std::string("bar"));
    }

    void applyNoticeForUnsetAndProblemsWithoutChanges() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.load();
        m.saveVariable(variable("FOO"));
        m.saveVariable(variable("BAR"));
        m.applyEnvironment();

        m.deleteVariables({m.envConfig().variables[0].id, m.envConfig().variables[1].id});
        // Both variables deleted after an Apply: the notice names them in their former order as
        // unset.
        m.applyEnvironment();
        QCOMPARE(m.notice(),
                 Notice::success(
                     "Applied: updated ~/.zprofile (new Terminal windows get it); updated the login agent; "
                     "unset FOO, BAR."));

        // The record still names OLD as given to apps, and unsetting it fails: nothing changed on
        // disk, yet the problem shows as an error.
        writeText(f.paths.support / "environment-last-apply.json",
                  R"({"appNames": ["OLD"], "date": "2026-01-02T03:04:05Z"})");
        // Exit status 5 for unsetting OLD appears in the error that follows "Nothing needed
        // changing."
        f.runner->setAnswer("launchctl unsetenv OLD", {5, ""});
        m.applyEnvironment();
        QCOMPARE(m.notice(), Notice::error("Nothing needed changing. launchctl unsetenv OLD failed (5)"));
    }

    // The name 1BAD fails the check, so Apply stops with EnvCheck's first issue as the error.
    // Saved settings stay as they were, undo is not offered, the zprofile problem is cleared, app
    // values are still read, and ~/.zprofile is never created.
    void failedApplyKeepsTheSavedSettings() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.load();
        m.setZprofileProblem(QStringLiteral("damaged"));
        const EnvConfig saved = m.savedEnv();
        m.saveVariable(variable("1BAD"));
        f.runner->setAnswer("launchctl getenv PATH", {0, "/usr/bin\n"});
        // One backup made beforehand; the count of one afterwards shows the failed Apply added
        // none.
        BackupStore(f.paths.backupsFolder() / "zprofile", "zprofile", 50)
            .save("old", std::chrono::system_clock::now());

        m.applyEnvironment();
        QVERIFY(m.notice() && m.notice()->isError);
        QCOMPARE(m.notice()->text, QString::fromStdString(EnvCheck::issues(m.envConfig().variables).front()));
        QCOMPARE(m.savedEnv(), saved);
        QVERIFY(!m.canUndoEnv());
        QVERIFY(!m.zprofileProblem());
        QCOMPARE(m.appValues().at("PATH"), std::string("/usr/bin"));
        QCOMPARE(m.zprofileBackups().size(), size_t(1));
        QVERIFY(!std::filesystem::exists(f.paths.zprofile));
    }

    void undoPutsTheSettingsBack() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.load();

        // With no Apply yet, undo reports an error and stays unavailable.
        m.undoLastApply();
        QCOMPARE(m.notice(), Notice::error("There's nothing to undo."));
        QVERIFY(!m.canUndoEnv());

        m.saveVariable(variable("FOO"));
        m.applyEnvironment();
        QVERIFY(readText(f.paths.zprofile).find("FOO") != std::string::npos);

        // Undo restores the variables from before the Apply, makes them the saved settings,
        // rewrites ~/.zprofile without FOO, and can then not be repeated.
        m.undoLastApply();
        QCOMPARE(m.notice(), Notice::success("Put the environment back as it was before the last Apply."));
        QVERIFY(!m.canUndoEnv());
        QVERIFY(m.envConfig().variables.empty());
        QCOMPARE(m.savedEnv(), m.envConfig());
        QVERIFY(readText(f.paths.zprofile).find("FOO") == std::string::npos);
        QCOMPARE(m.zprofileBackups().size(), size_t(1));
    }

    // Restoring writes the backup's text to ~/.zprofile and backs up the replaced copy, so two
    // backups exist; the notice uses the abbreviated backup date.
    void restoreZprofileFromABackup() {
        ModelFixture f;
        AppModel& m = *f.model;
        writeText(f.paths.zprofile, "current\n");
        const auto date = std::chrono::system_clock::now() - 3600s;
        const Backup backup =
            BackupStore(f.paths.backupsFolder() / "zprofile", "zprofile", 50).save("export OLD=1\n", date);

        m.restoreZprofileBackup(backup);
        QCOMPARE(readText(f.paths.zprofile), std::string("export OLD=1\n"));
        QCOMPARE(m.notice(),
                 Notice::success("Restored ~/.zprofile from " + DateText::abbreviated(backup.date) +
                                 " (the replaced copy is in Backups)."));
        QCOMPARE(m.zprofileBackups().size(), size_t(2));

        // A copy that has gone: the service's own error, and nothing is replaced.
        std::filesystem::remove(backup.url);
        QString expected;
        try {
            // The expected message is taken from EnvService itself, so the test holds whatever
            // wording the service uses.
            EnvService(f.paths, f.runner).restoreZprofile(backup);
        } catch (const std::exception& error) {
            expected = QString::fromUtf8(error.what());
        }
        QVERIFY(!expected.isEmpty());
        m.restoreZprofileBackup(backup);
        QCOMPARE(m.notice(), Notice::error(expected));
        QCOMPARE(readText(f.paths.zprofile), std::string("export OLD=1\n"));
        // The deleted copy leaves one backup, and the failed restore adds none.
        QCOMPARE(m.zprofileBackups().size(), size_t(1));
    }

    // Input made only of whitespace, no-break space included, adds nothing and does not notify.
    // Otherwise the text is trimmed, em space included, "~" is expanded to the fixture's home, and
    // the folder goes to the top, enabled, with managePath turned on.
    void addPathFolderTrimsAndExpandsTheTilde() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.setEnvConfig(withPath({"/usr/local/bin", ""}));

        QSignalSpy changed(&m, &AppModel::envConfigChanged);
        m.addPathFolder(QStringLiteral(" \t\u00A0  "));
        QCOMPARE(changed.count(), 0);

        m.addPathFolder(QStringLiteral("\u2003 ~/bin \t"));
        QCOMPARE(folders(m.envConfig()),
                 (std::vector<std::string>{(f.root / "home" / "bin").string(), "/usr/local/bin", ""}));
        QVERIFY(m.envConfig().managePath);
        QVERIFY(m.envConfig().path.front().enabled);
    }

    void chosenFoldersGoToTheTopInThePanelsOrder() {
        ModelFixture f;
        AppModel& m = *f.model;
        m.setEnvConfig(withPath({""}));

        // With no chooser set, the call acts like a cancelled panel.
        m.choosePathFolders();  // no panel at all: as if cancelled
        QCOMPARE(folders(m.envConfig()), std::vector<std::string>{""});

        QStringList prompts;
        std::optional<std::vector<std::string>> answer;
        m.setFolderChooser([&](const QString& prompt) {
            prompts << prompt;
            return answer;
        });
        // The chooser answers none: the list and managePath stay unchanged.
        m.choosePathFolders();
        QCOMPARE(folders(m.envConfig()), std::vector<std::string>{""});
        QVERIFY(!m.envConfig().managePath);

        answer = std::vector<std::string>{"/opt/a", "/opt/b", "/opt/c"};
        // The chosen folders go to the top in the panel's order and turn managePath on; each call
        // asks with the prompt "Add to PATH".
        m.choosePathFolders();
        QCOMPARE(folders(m.envConfig()), (std::vector<std::string>{"/opt/a", "/opt/b", "/opt/c", ""}));
        QVERIFY(m.envConfig().managePath);
        QCOMPARE(prompts, QStringList({"Add to PATH", "Add to PATH"}));
    }

    // Import skips empty pieces, duplicates, folders already listed and launchd's defaults
    // (/usr/bin, /bin, /usr/sbin, /sbin). New folders go above the empty existing-PATH entry in
    // the shell's order; without that entry each goes to the top, which reverses them.
    void importShellPathPlacesNewFolders_data() {
        QTest::addColumn<QStringList>("listBefore");
        QTest::addColumn<QString>("shellPath");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<QString>("text");

        QTest::newRow("above the existing-PATH entry, in the shell's order")
            << QStringList{"/mine", "", "/last"} << "/usr/bin:/a::/mine:/b:/a:/bin"
            << QStringList{"/mine", "/a", "/b", "", "/last"} << "Added 2 folders from your shell's PATH.";
        QTest::newRow("no existing-PATH entry: each at the top")
            << QStringList{"/mine"} << "/a:/b:/c" << QStringList{"/c", "/b", "/a", "/mine"}
            << "Added 3 folders from your shell's PATH.";
        QTest::newRow("one folder, still the plural wording")
            << QStringList{""} << "/only" << QStringList{"/only", ""}
            << "Added 1 folders from your shell's PATH.";
        QTest::newRow("only launchd's defaults")
            << QStringList{""} << "/usr/bin:/bin:/usr/sbin:/sbin" << QStringList{""}
            << "The list already has every folder from your shell's PATH.";
    }

    // Import does not turn on managePath and runs exactly one command, zsh -l -c.
    void importShellPathPlacesNewFolders() {
        QFETCH(QStringList, listBefore);
        QFETCH(QString, shellPath);
        QFETCH(QStringList, listAfter);
        QFETCH(QString, text);

        ModelFixture f;
        AppModel& m = *f.model;
        std::vector<std::string> before;
        for (const QString& folder : listBefore) before.push_back(folder.toStdString());
        m.setEnvConfig(withPath(before));
        f.runner->setAnswer("zsh", {0, shellOutput(shellPath.toStdString())});

        m.importShellPath();
        std::vector<std::string> after;
        for (const QString& folder : listAfter) after.push_back(folder.toStdString());
        QCOMPARE(folders(m.envConfig()), after);
        QCOMPARE(m.notice(), Notice::success(text));
        QVERIFY(!m.envConfig().managePath);

        const auto calls = f.runner->calls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0][0], std::string("zsh"));
        QCOMPARE(calls[0][1], std::string("-l"));
        QCOMPARE(calls[0][2], std::string("-c"));
    }

    // A non-zero exit, a shell that never started (status -1) and output without the markers all
    // give the same error and leave the list alone.
    void importShellPathFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("exit status") << 1 << QString::fromStdString(shellOutput("/a"));
        QTest::newRow("not started") << -1 << "No such file or directory";
        QTest::newRow("no marked PATH") << 0 << "/a:/b";
    }

    void importShellPathFailures() {
        QFETCH(int, status);
        QFETCH(QString, output);
        ModelFixture f;
        AppModel& m = *f.model;
        m.setEnvConfig(withPath({""}));
        f.runner->setAnswer("zsh", {status, output.toStdString()});

        m.importShellPath();
        QCOMPARE(m.notice(), Notice::error("Couldn't read the shell's PATH."));
        QCOMPARE(folders(m.envConfig()), std::vector<std::string>{""});
    }

    // The real login shell, with startup files (in a temporary ZDOTDIR) that print to both
    // streams, colons included: only the PATH itself becomes folders.
    void importShellPathFromTheRealZsh() {
        if (!std::filesystem::exists("/bin/zsh")) QSKIP("zsh is not installed");
        ModelFixture f;
        const std::filesystem::path dotdir = f.root / "zdotdir";
        writeText(dotdir / ".zshenv", "echo 'zshenv says: /noise/one:/noise/two'\n");
        writeText(dotdir / ".zprofile",
                  "export PATH=/qf/first:/usr/bin:/qf/second:/bin\n"
                  "echo 'zprofile warning: x:y' >&2\n");
        writeText(dotdir / ".zlogin", "print -n ':/noise/three:'\n");
        writeText(dotdir / ".zlogout", "echo '/noise/four'\n");
        const QByteArray oldZdotdir = qgetenv("ZDOTDIR");
        const QByteArray oldHome = qgetenv("HOME");
        // zsh reads its startup files from ZDOTDIR, and HOME points into the fixture.
        qputenv("ZDOTDIR", QByteArray::fromStdString(dotdir.string()));
        qputenv("HOME", QByteArray::fromStdString((f.root / "home").string()));

        AppModel::Services services;
        services.paths = f.paths;
        services.runner = f.runner;
        // Only the shell runs for real; other commands still go to the fixture's runner.
        services.shellRunner = std::make_shared<SystemRunner>();
        AppModel m(std::move(services));
        m.setEnvConfig(withPath({""}));
        m.importShellPath();

        // The environment is restored before any check, since a failing QCOMPARE returns from the
        // test and would otherwise leave it changed; a ZDOTDIR that was unset is unset again.
        qputenv("ZDOTDIR", oldZdotdir);
        if (oldZdotdir.isNull()) qunsetenv("ZDOTDIR");
        qputenv("HOME", oldHome);

        QCOMPARE(m.notice(), Notice::success("Added 2 folders from your shell's PATH."));
        // /usr/bin and /bin are launchd defaults, so only the two /qf folders are added, above the
        // empty entry, and none of the printed noise.
        QCOMPARE(folders(m.envConfig()), (std::vector<std::string>{"/qf/first", "/qf/second", ""}));
    }

    // Each showPreview call emits previewChanged and gets a new id, even for the same file and
    // title. Text that is not valid UTF-8, or a missing file, gives an empty preview.
    void showPreviewReadsTheFile() {
        ModelFixture f;
        AppModel& m = *f.model;
        const auto file = f.root / "backup.txt";
        writeText(file, "line one\nline two\n");

        QSignalSpy changed(&m, &AppModel::previewChanged);
        m.showPreview(file, QStringLiteral("A title"));
        QVERIFY(m.preview());
        QCOMPARE(m.preview()->title, QStringLiteral("A title"));
        QCOMPARE(m.preview()->text, QStringLiteral("line one\nline two\n"));
        const Uuid first = m.preview()->id;

        m.showPreview(file, QStringLiteral("A title"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(m.preview()->id != first);

        writeText(file, std::string("bad \xff bytes"));
        m.showPreview(file, QStringLiteral("Bad"));
        QCOMPARE(m.preview()->text, QString());
        m.showPreview(f.root / "missing.txt", QStringLiteral("Missing"));
        QCOMPARE(m.preview()->text, QString());
    }

    void showBackupsInFinderRevealsTheFolderOnlyWhenItIsThere() {
        ModelFixture f;
        AppModel& m = *f.model;
        std::vector<std::filesystem::path> revealed;
        m.setReveal([&](const std::filesystem::path& folder) { revealed.push_back(folder); });

        // Before any backup exists nothing is revealed.
        m.showBackupsInFinder();
        QVERIFY(revealed.empty());

        writeText(f.paths.support / "Backups" / "hosts" / "hosts 2026-01-05 150405", "x");
        m.showBackupsInFinder();
        // The top Backups folder is revealed, not the hosts subfolder that holds the file.
        QCOMPARE(revealed, std::vector<std::filesystem::path>{f.paths.support / "Backups"});
    }

    // A folder chosen in the panel may hold a line break: it never reaches the block, and the
    // Apply says why and writes nothing.
    void aPathFolderWithALineBreakIsRefused() {
        ModelFixture f;
        AppModel& m = *f.model;
        writeText(f.paths.zprofile, "export MINE=1\n");
        m.load();
        // The chooser accepts the name with a line feed, and managePath is turned on.
        m.setFolderChooser([](const QString&) { return std::vector<std::string>{"/tmp/odd\nname"}; });
        m.choosePathFolders();
        QVERIFY(m.envConfig().managePath);
        const EnvConfig saved = m.savedEnv();

        // Apply refuses with an error: ~/.zprofile keeps its text, environment.json is not
        // written, the saved settings stay, and no undo is offered.
        m.applyEnvironment();
        QCOMPARE(m.notice(), Notice::error("A PATH folder has a line break in its name, which ~/.zprofile "
                                           "can't hold; remove it or switch it off on the PATH page"));
        QCOMPARE(readText(f.paths.zprofile), std::string("export MINE=1\n"));
        QVERIFY(!std::filesystem::exists(f.paths.support / "environment.json"));
        QCOMPARE(m.savedEnv(), saved);
        QVERIFY(!m.canUndoEnv());
    }
};

QTEST_GUILESS_MAIN(AppModelEnvironmentTests)
#include "AppModelEnvironmentTests.moc"
