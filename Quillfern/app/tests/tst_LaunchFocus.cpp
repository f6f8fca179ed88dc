// The real application launched on an Xvfb display: its main window comes up as the active
// window, so the first keystrokes reach it. Without a window manager the window holds the input
// focus; under one (openbox) it is the window manager's active window (_NET_ACTIVE_WINDOW).
#include <QtTest>

#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb_ewmh.h>

#include "XvfbDisplay.hpp"

namespace {

// The path is fixed when the test is built.
const QString appExecutable = QStringLiteral(QUILLFERN_APP_EXECUTABLE);

// Stops a process this test started, by its PID.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    // The process gets a terminate, then up to 5 s to end before it is killed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

}  // namespace

// Launches the real application on one shared Xvfb display, once without and once with a window
// manager. Each launch gets its own home and runtime folders.
class LaunchFocusTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString display;
    quillfern::testing::XvfbDisplay xvfb;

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

    bool windowManagerRuns() const {
        // Connects afresh for each poll, so QTRY can call it repeatedly.
        xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
        // The guard disconnects on every return, including the error paths.
        auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
        if (xcb_connection_has_error(connection)) return false;
        xcb_ewmh_connection_t ewmh{};
        // The EWMH atoms must be known before the check property can be read.
        if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr))
            return false;
        xcb_window_t check = 0;
        // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root to its check window; an
        // unset property or a 0 window means none runs.
        const bool found = xcb_ewmh_get_supporting_wm_check_reply(
            &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, ewmh.screens[0]->root), &check, nullptr);
        xcb_ewmh_connection_wipe(&ewmh);
        return found && check != 0;
    }

    QString mainWindow() {
        // Matches the exact title and keeps only the first id when several windows match.
        return xdotool({"search", "--onlyvisible", "--name", "^Quillfern$"}).section('\n', 0, 0);
    }

    // A fresh home and runtime folder for each launch, so no earlier instance answers.
    QProcessEnvironment appEnvironment(const QString& run) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removing these keeps the application off Wayland, the session bus and the user's own
        // config, cache, data and state folders.
        for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.remove(name);
        // Forces the X11 platform, so the application uses the Xvfb display named below.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        environment.insert("HOME", path(run + "/home"));
        // The same runtime folder also holds the helper socket path, so nothing from another
        // launch is found there.
        environment.insert("XDG_RUNTIME_DIR", path(run + "/run"));
        environment.insert("QUILLFERN_HELPER_SOCKET", path(run + "/run/helper.sock"));
        // Both launches share the one-line hosts file written in initTestCase.
        environment.insert("QUILLFERN_HOSTS_FILE", path("hosts"));
        return environment;
    }

    void launch(QProcess& app, const QString& run) {
        QVERIFY(QDir(dir.path()).mkpath(run + "/home") && QDir(dir.path()).mkpath(run + "/run"));
        // 0700 is needed because SingleInstance::defaultFolder refuses a runtime folder that has
        // group or other permission bits set.
        QVERIFY(::chmod(QFile::encodeName(path(run + "/run")).constData(), 0700) == 0);
        app.setProcessEnvironment(appEnvironment(run));
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(appExecutable);
        QVERIFY(app.waitForStarted());
    }

private slots:
    void initTestCase() {
        // Skips the whole test when either tool is not installed.
        if (QByteArray(QUILLFERN_XVFB).isEmpty() || QByteArray(QUILLFERN_XDOTOOL).isEmpty())
            QSKIP("Xvfb and xdotool are not installed (scripts/setup installs them)");
        QVERIFY(dir.isValid());
        QFile hosts(path("hosts"));
        QVERIFY(hosts.open(QIODevice::WriteOnly) && hosts.write("127.0.0.1\tlocalhost\n") > 0);
        hosts.close();
        display = QString::fromLatin1(xvfb.start());
        QVERIFY(!display.isEmpty());
    }

    void cleanupTestCase() { xvfb.stop(); }

    void withoutAWindowManagerTheMainWindowHoldsTheFocus() {
        QProcess app;
        launch(app, "bare");
        // The guard stops the application on every exit from the test, a failed check included.
        auto cleanup = qScopeGuard([&] { stop(app); });
        QString main;
        // Startup may be slow under Xvfb, so the window gets up to 20 s to appear.
        QTRY_VERIFY_WITH_TIMEOUT(!(main = mainWindow()).isEmpty(), 20000);
        // Nobody but the application gives it the focus here.
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getwindowfocus", "-f"}), main, 5000);
    }

    void underAWindowManagerTheMainWindowIsActive() {
        // Only the managed case needs openbox; the bare case runs without it.
        if (QByteArray(QUILLFERN_OPENBOX).isEmpty())
            QSKIP(
                "No window manager is installed (scripts/setup installs openbox); the launch's activation "
                "is checked without one above");
        QProcess manager;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        // A separate HOME keeps openbox away from the user's own configuration.
        environment.insert("HOME", path("wm-home"));
        manager.setProcessEnvironment(environment);
        manager.setProcessChannelMode(QProcess::ForwardedChannels);
        // --sm-disable keeps openbox from connecting to a session manager.
        manager.start(QUILLFERN_OPENBOX, {"--sm-disable"});
        QVERIFY(manager.waitForStarted());
        // Guards run in reverse order, so the application stops before its window manager does.
        auto stopManager = qScopeGuard([&] { stop(manager); });
        // The window manager is up once it names its check window on the root.
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRuns(), 10000);

        QProcess app;
        launch(app, "managed");
        auto cleanup = qScopeGuard([&] { stop(app); });
        QString main;
        QTRY_VERIFY_WITH_TIMEOUT(!(main = mainWindow()).isEmpty(), 20000);
        // Checks both the window manager's active window and the actual input focus, since either
        // can lag behind the other.
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getactivewindow"}), main, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getwindowfocus", "-f"}), main, 5000);
    }
};

QTEST_GUILESS_MAIN(LaunchFocusTest)
#include "tst_LaunchFocus.moc"
