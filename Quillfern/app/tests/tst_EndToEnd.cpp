// The real application and the real helper daemon on an Xvfb display: Ctrl+N, a name in Names,
// Return, Ctrl+S, and the helper's hosts file holds the new line with the old one backed up.
// Everything lives in a temporary folder: the hosts file, the backups, HOME and the runtime
// folder; the DNS-flush tools are stand-ins that only note their call.
#include <QtTest>

#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "XvfbDisplay.hpp"

using namespace std::chrono_literals;

namespace {

const QString appExecutable = QStringLiteral(QUILLFERN_APP_EXECUTABLE);
const QString helperExecutable = QStringLiteral(QUILLFERN_HELPER_EXECUTABLE);
const QString original = QStringLiteral("127.0.0.1\tlocalhost\n::1\tlocalhost\n");

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeAll(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

int entriesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

// Stops a process this test started, by its PID.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString display;
    quillfern::testing::XvfbDisplay xvfb;
    QProcess helper;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs xdotool on the test's display; its output, trimmed.
    QString xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        tool.setProcessEnvironment(environment);
        tool.start(QUILLFERN_XDOTOOL, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The first visible window with exactly this title, or empty.
    QString windowNamed(const QString& title) {
        return xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
            .section('\n', 0, 0);
    }

    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        environment.insert("HOME", path("home"));
        environment.insert("XDG_RUNTIME_DIR", path("run"));
        environment.insert("QUILLFERN_HELPER_SOCKET", path("run/helper.sock"));
        environment.insert("QUILLFERN_HOSTS_FILE", path("hosts"));
        return environment;
    }

private slots:
    void initTestCase() {
        if (QByteArray(QUILLFERN_XVFB).isEmpty() || QByteArray(QUILLFERN_XDOTOOL).isEmpty())
            QSKIP("Xvfb and xdotool are not installed (scripts/setup installs them)");
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("run") &&
                QDir(dir.path()).mkpath("tools"));
        QVERIFY(::chmod(QFile::encodeName(path("run")).constData(), 0700) == 0);
        QVERIFY(writeAll(path("hosts"), original));
        for (const QString tool : {"dscacheutil", "killall", "launchctl"}) {
            QVERIFY(writeAll(path("tools/" + tool),
                             "#!/bin/sh\necho \"" + tool + " $*\" >> '" + path("tools.log") + "'\n"));
            QVERIFY(::chmod(QFile::encodeName(path("tools/" + tool)).constData(), 0755) == 0);
        }

        display = QString::fromLatin1(xvfb.start());
        QVERIFY(!display.isEmpty());

        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(helperExecutable,
                     {"--socket", path("run/helper.sock"), "--hosts", path("hosts"), "--backups",
                      path("daemon-backups"), "--tool-dir", path("tools"), "--idle-limit", "600"});
        QVERIFY(helper.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path("run/helper.sock")).exists(), 10000);
    }

    void cleanupTestCase() {
        stop(helper);
        xvfb.stop();
    }

    void newLineFromTheKeyboardReachesTheHostsFile() {
        QProcess app;
        app.setProcessEnvironment(appEnvironment());
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(appExecutable);
        QVERIFY(app.waitForStarted());
        auto cleanup = qScopeGuard([&] { stop(app); });

        QString main;
        QTRY_VERIFY_WITH_TIMEOUT(!(main = windowNamed("Quillfern")).isEmpty(), 20000);
        // No window manager gives the focus here, so the test does.
        xdotool({"windowfocus", "--sync", main});
        // The load has read the file once its rows show; give it a turn before typing.
        QTest::qWait(500);

        xdotool({"key", "ctrl+n"});
        QString editor;
        QTRY_VERIFY_WITH_TIMEOUT(!(editor = windowNamed("New Hosts Line")).isEmpty(), 10000);
        xdotool({"windowfocus", "--sync", editor});
        // The address comes filled in; Names is the next field.
        xdotool({"key", "Tab"});
        xdotool({"type", "--delay", "20", "e2e.quillfern.test"});
        xdotool({"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed("New Hosts Line").isEmpty(), 10000);

        xdotool({"windowfocus", "--sync", main});
        xdotool({"key", "ctrl+s"});
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path("hosts")).contains("e2e.quillfern.test"), 20000);
        QVERIFY(readAll(path("hosts")).startsWith(original));
        QVERIFY(readAll(path("hosts"))
                    .contains(QRegularExpression("\\n127\\.0\\.0\\.1\\s+e2e\\.quillfern\\.test\\n")));
        // The old file was kept by the helper and by the application.
        QCOMPARE(entriesIn(path("daemon-backups")), 1);
        QCOMPARE(
            readAll(path("daemon-backups/") + QDir(path("daemon-backups")).entryList(QDir::Files).first()),
            original);
        QCOMPARE(entriesIn(path("home/Library/Application Support/Quillfern/Backups/hosts")), 1);
        // The helper flushes DNS after it has replaced the file.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path("tools.log")).contains("dscacheutil -flushcache"), 10000);

        // A second launch hands over to the first and ends.
        QProcess second;
        second.setProcessEnvironment(appEnvironment());
        second.start(appExecutable);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(app.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_EndToEnd.moc"
