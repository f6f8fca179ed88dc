// The X11 form of the window server, on an Xvfb display where this test plays the window manager:
// it publishes the EWMH root properties and windows itself, then reads them back through
// WindowServer and watches for the activation request.
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QProcess>

#include "AppDelegate.hpp"
#include "XvfbDisplay.hpp"
#include "shell/TrayGlyph.hpp"

using namespace quillfern;

// Plays the window manager itself over one xcb connection: it sets the EWMH root properties and
// client windows, then checks what WindowServer::x11 reports. The connection, root, check window
// and helper processes are set up once in initTestCase and shared by every test.
// withoutAWindowManagerThereIsNoList removes the check property for a moment and puts it back
// before it returns.
class WindowServerX11Test : public QObject {
    Q_OBJECT

    quillfern::testing::XvfbDisplay xvfb;
    QByteArray display;
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    xcb_window_t root = 0;
    xcb_window_t wmCheck = 0;
    QProcess regularApp, accessoryApp;
    qint64 endedPID = 0;

    // Creates a 10×10 child of the root. It is never mapped, because only its properties matter.
    xcb_window_t makeWindow() {
        const xcb_window_t id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }

    // A managed window as a window manager would describe it.
    xcb_window_t client(std::optional<xcb_atom_t> type, std::vector<xcb_atom_t> states,
                        std::optional<qint64> pid, uint32_t desktop = 0) {
        const xcb_window_t id = makeWindow();
        // With no type given the window gets no _NET_WM_WINDOW_TYPE at all, which is how the
        // untyped case is built.
        if (type) xcb_ewmh_set_wm_window_type(&ewmh, id, 1, &*type);
        if (!states.empty()) xcb_ewmh_set_wm_state(&ewmh, id, states.size(), states.data());
        // _NET_WM_PID is a 32-bit CARDINAL, so the pid is narrowed to 32 bits.
        if (pid) xcb_ewmh_set_wm_pid(&ewmh, id, static_cast<uint32_t>(*pid));
        // The desktop is always set; 0 matches the current desktop set in initTestCase.
        xcb_ewmh_set_wm_desktop(&ewmh, id, desktop);
        return id;
    }

    static qint64 startSleeper(QProcess& process) {
        // sleep 60 gives a pid that stays alive for the whole test.
        process.start("sleep", {"60"});
        return process.waitForStarted() ? process.processId() : 0;
    }

private slots:
    void initTestCase() {
        if (QByteArray(QUILLFERN_XVFB).isEmpty()) QSKIP("Xvfb is not installed (scripts/setup installs it)");
        display = xvfb.start();
        QVERIFY(!display.isEmpty());

        connection = xcb_connect(display.constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
        // Every EWMH atom must be interned before any of the setters below are used.
        QCOMPARE(xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr), 1);
        root = ewmh.screens[0]->root;
        // Activation requests go to the root window; watch them as a window manager would.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // These messages reach this connection, so the activation request can later be read with
        // xcb_poll_for_event.
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

        wmCheck = makeWindow();
        // EWMH asks for the check window on the root and for the check window to name itself;
        // WindowServer looks for this to tell that a window manager runs.
        xcb_ewmh_set_supporting_wm_check(&ewmh, root, wmCheck);
        xcb_ewmh_set_supporting_wm_check(&ewmh, wmCheck, wmCheck);
        // Desktop 0 is current, so a window placed on desktop 1 counts as not on screen.
        xcb_ewmh_set_current_desktop(&ewmh, 0, 0);
        xcb_flush(connection);

        QVERIFY(startSleeper(regularApp) > 0);
        QVERIFY(startSleeper(accessoryApp) > 0);
        QProcess ended;
        // true exits at once, so its pid no longer belongs to a running process.
        ended.start("true");
        QVERIFY(ended.waitForFinished());
        endedPID = ended.processId() ? ended.processId() : 0;
    }

    void cleanupTestCase() {
        // kill ends the sleepers without waiting out their 60 s.
        for (QProcess* process : {&regularApp, &accessoryApp}) {
            process->kill();
            process->waitForFinished();
        }
        if (connection) {
            xcb_ewmh_connection_wipe(&ewmh);
            xcb_disconnect(connection);
        }
        xvfb.stop();
    }

    void listsOnScreenWindowsFrontToBackAndActivatesTheFirstRegularOne() {
        const qint64 own = QCoreApplication::applicationPid();
        const qint64 regular = regularApp.processId();
        const qint64 accessory = accessoryApp.processId();
        const xcb_atom_t normal = ewmh._NET_WM_WINDOW_TYPE_NORMAL;

        // Bottom to top, as _NET_CLIENT_LIST_STACKING runs.
        const xcb_window_t a = client(normal, {}, regular);
        const xcb_window_t b = client(normal, {}, own);
        const xcb_window_t hidden = client(normal, {ewmh._NET_WM_STATE_HIDDEN}, regular);
        const xcb_window_t utility = client(ewmh._NET_WM_WINDOW_TYPE_UTILITY, {}, accessory);
        const xcb_window_t untyped = client(std::nullopt, {ewmh._NET_WM_STATE_SKIP_TASKBAR}, accessory);
        const xcb_window_t above = client(normal, {ewmh._NET_WM_STATE_ABOVE}, regular);
        // Desktop 1 is not the current desktop, so this window should be left out.
        const xcb_window_t elsewhere = client(normal, {}, regular, 1);
        const xcb_window_t noPID = client(normal, {}, std::nullopt);
        const xcb_window_t desktop = client(ewmh._NET_WM_WINDOW_TYPE_DESKTOP, {}, regular);
        const xcb_window_t gone = client(normal, {}, endedPID);
        std::vector<xcb_window_t> stacking{a,     b,         hidden, utility, untyped,
                                           above, elsewhere, noPID,  desktop, gone};
        // Both lists get the same windows; the stacking list sets the bottom-to-top order.
        xcb_ewmh_set_client_list_stacking(&ewmh, 0, stacking.size(), stacking.data());
        xcb_ewmh_set_client_list(&ewmh, 0, stacking.size(), stacking.data());
        xcb_flush(connection);

        const std::shared_ptr<WindowServer> server = WindowServer::x11(display);
        const auto list = server->windowList();
        QVERIFY(list);
        QStringList seen;
        for (const ServerWindow& w : *list)
            seen << QString("%1:%2:%3")
                        .arg(w.id)
                        .arg(w.layer ? QString::number(*w.layer) : "-")
                        .arg(w.ownerPID ? QString::number(*w.ownerPID) : "-");
        // Read front to back, hidden, elsewhere and desktop are dropped. above and utility are on
        // layer 1, the rest are on layer 0, and noPID shows "-".
        const QStringList expected{
            QString("%1:0:%2").arg(gone).arg(endedPID),     QString("%1:0:-").arg(noPID),
            QString("%1:1:%2").arg(above).arg(regular),     QString("%1:0:%2").arg(untyped).arg(accessory),
            QString("%1:1:%2").arg(utility).arg(accessory), QString("%1:0:%2").arg(b).arg(own),
            QString("%1:0:%2").arg(a).arg(regular)};
        QCOMPARE(seen, expected);

        // A pid whose process has ended yields no application.
        QCOMPARE(server->runningApplication(endedPID), std::nullopt);
        // The test expects the sleeper with normal windows to count as regular, and the one whose
        // windows are only utility or skip-taskbar not to.
        QVERIFY(server->runningApplication(regular)->regular);
        QVERIFY(!server->runningApplication(accessory)->regular);

        // The close check hands activation to the regular application's front window.
        AppDelegate::Environment environment;
        environment.windowServer = server;
        // With no windows of its own, an active application and a tray present, the check hands
        // activation on instead of quitting.
        environment.windows = [] { return QList<QWidget*>{}; };
        environment.isActive = [] { return true; };
        environment.hasTray = [] { return true; };
        environment.ownPID = own;
        AppDelegate delegate(environment);
        // Going front to back: gone has ended, noPID has no owner, above is on layer 1, untyped
        // belongs to a non-regular application, utility is on layer 1 and b is this process's own,
        // which leaves a.
        delegate.handOffFocusIfNoWindowLeft();

        std::optional<xcb_window_t> requested;
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 5 s; qWait(10) lets events reach the queue between empty polls.
        while (!requested && clock.elapsed() < 5000) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                QTest::qWait(10);
                continue;
            }
            // A message sent with SendEvent has the high bit of response_type set, so the bit is
            // masked off before comparing.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == ewmh._NET_ACTIVE_WINDOW) requested = message->window;
            }
            // xcb hands each event over with malloc, so it is freed with free.
            free(event);
        }
        QCOMPARE(requested, std::optional<xcb_window_t>(a));
    }

    void withoutAWindowManagerThereIsNoList() {
        // Without the check property WindowServer should report no list at all, not an empty one.
        xcb_delete_property(connection, root, ewmh._NET_SUPPORTING_WM_CHECK);
        xcb_flush(connection);
        QCOMPARE(WindowServer::x11(display)->windowList(), std::nullopt);
        // The property is restored so later tests see a window manager again.
        xcb_ewmh_set_supporting_wm_check(&ewmh, root, wmCheck);
        xcb_flush(connection);
        QVERIFY(WindowServer::x11(display)->windowList());

        // A display that cannot be reached gives the form with no list.
        QCOMPARE(WindowServer::x11(":4095")->windowList(), std::nullopt);
    }

    // The tray's text colour, as a system tray that owns the screen's tray selection announces it.
    void readsTheTraysTextColour() {
        // A second connection reads the tray, as the application would, while connection plays the
        // tray.
        xcb_connection_t* reader = xcb_connect(display.constData(), nullptr);
        auto disconnect = qScopeGuard([&] { xcb_disconnect(reader); });
        // No window owns the tray selection yet.
        QCOMPARE(quillfern::trayForeground(reader, 0), std::nullopt);  // no tray

        const auto intern = [&](const char* name) {
            auto* reply = xcb_intern_atom_reply(connection,
                                                xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
            const xcb_atom_t atom = reply->atom;
            free(reply);
            return atom;
        };
        const xcb_window_t tray = makeWindow();
        // Owning _NET_SYSTEM_TRAY_S0 makes this window screen 0's tray, though it has no colour
        // property yet.
        xcb_set_selection_owner(connection, tray, intern("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        xcb_flush(connection);
        QCOMPARE(quillfern::trayForeground(reader, 0), std::nullopt);  // a tray without colours

        // Foreground, error, warning, success: a light grey text on a dark panel.
        const uint32_t colours[12] = {0xeeee, 0xdddd, 0xcccc, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
        // Twelve 32-bit cardinals, in the order given by the comment above.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, tray, intern("_NET_SYSTEM_TRAY_COLORS"),
                            XCB_ATOM_CARDINAL, 32, 12, colours);
        xcb_flush(connection);
        // The expected colour takes its red, green and blue from the first three entries.
        QCOMPARE(quillfern::trayForeground(reader, 0), QColor(0xee, 0xdd, 0xcc));

        // Destroying the owner window releases the selection, so no tray is found afterwards.
        xcb_destroy_window(connection, tray);
        xcb_flush(connection);
        QCOMPARE(quillfern::trayForeground(reader, 0), std::nullopt);
    }
};

QTEST_MAIN(WindowServerX11Test)
#include "tst_WindowServerX11.moc"
