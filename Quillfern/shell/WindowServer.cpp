/*
 * Gives the rest of the program a WindowServer: an X11 one speaking EWMH, or one that knows
 * nothing. system() chooses by Qt's platform, and x11() opens a separate xcb connection that the
 * X11WindowServer owns and closes; any failure to connect or to load the atoms gives none().
 * windowList reads the stacking order top first and keeps visible windows on the current desktop,
 * each with a layer and owner. runningApplication checks that a process exists and whether it has
 * a normal task-bar window. activate asks the window manager to focus a window.
 */
#include "shell/WindowServer.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>

namespace quillfern {

namespace {

class NoWindowServer final : public WindowServer {
public:
    std::optional<std::vector<ServerWindow>> windowList() override { return std::nullopt; }
    std::optional<RunningApplication> runningApplication(qint64) override { return std::nullopt; }
    void activate(const RunningApplication&) override {}
};

// Signal 0 only tests for the process. EPERM means it exists but belongs to another user. errno is
// read only when kill fails. The range check keeps out 0 and negatives, which kill would take as
// process groups.
bool processRuns(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The window manager's EWMH view: _NET_CLIENT_LIST_STACKING for the order, _NET_WM_WINDOW_TYPE
// and _NET_WM_STATE for the layer, _NET_WM_PID for the owner, _NET_ACTIVE_WINDOW to activate.
class X11WindowServer final : public WindowServer {
public:
    X11WindowServer(xcb_connection_t* connection, int screen) : connection(connection), screen(screen) {}

    // The EWMH data is wiped only if its atoms were loaded. The connection is always closed, even
    // when init failed.
    ~X11WindowServer() override {
        if (atomsReady) xcb_ewmh_connection_wipe(&ewmh);
        xcb_disconnect(connection);
    }

    // The screen must index ewmh.screens, which root() reads without a check.
    bool init() {
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        atomsReady = cookies && xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) == 1;
        return atomsReady && screen >= 0 && screen < ewmh.nb_screens;
    }

    std::optional<std::vector<ServerWindow>> windowList() override {
        // With no window manager the answer is "unknown" (nullopt), not an empty list.
        if (!windowManagerRuns()) return std::nullopt;
        xcb_ewmh_get_windows_reply_t stacking;
        if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, screen),
                                                     &stacking, nullptr))
            return std::nullopt;
        std::vector<xcb_window_t> order(stacking.windows, stacking.windows + stacking.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&stacking);
        // The stacking list runs bottom to top.
        std::reverse(order.begin(), order.end());

        uint32_t currentDesktop = 0;
        const bool hasDesktops = xcb_ewmh_get_current_desktop_reply(
            &ewmh, xcb_ewmh_get_current_desktop(&ewmh, screen), &currentDesktop, nullptr);

        std::vector<ServerWindow> list;
        for (xcb_window_t window : order) {
            const Properties p = properties(window);
            if (p.desktopType || p.hidden) continue;
            // EWMH uses 0xFFFFFFFF for a window on all desktops. Windows without a desktop
            // property, or on a WM without desktops, are kept.
            if (hasDesktops && p.desktop && *p.desktop != currentDesktop && *p.desktop != 0xFFFFFFFF)
                continue;
            ServerWindow entry;
            entry.id = window;
            // Example: a normal window is 0, the same window with _NET_WM_STATE_ABOVE is 1, a dock
            // or dialog is 1, and anything marked below is -1.
            entry.layer = p.below ? -1 : (p.normalType && !p.above ? 0 : 1);
            if (p.pid) entry.ownerPID = *p.pid;
            list.push_back(entry);
        }
        return list;
    }

    std::optional<RunningApplication> runningApplication(qint64 pid) override {
        // A pid that doesn't name a live process gives nullopt before any X request.
        if (!processRuns(pid)) return std::nullopt;
        RunningApplication application;
        application.pid = pid;
        xcb_ewmh_get_windows_reply_t clients;
        if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &clients,
                                           nullptr)) {
            // Regular: the process shows a normal window that the task bar lists.
            for (uint32_t i = 0; i < clients.windows_len && !application.regular; ++i) {
                const Properties p = properties(clients.windows[i]);
                application.regular = p.pid && *p.pid == pid && p.normalType && !p.skipTaskbar;
            }
            xcb_ewmh_get_windows_reply_wipe(&clients);
        }
        return application;
    }

    void activate(const RunningApplication& application) override {
        // Without a window there is nothing to activate, and nothing is sent.
        if (!application.window) return;
        xcb_ewmh_request_change_active_window(&ewmh, screen, application.window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL, XCB_CURRENT_TIME, XCB_NONE);
        // xcb buffers requests; the flush sends this one now.
        xcb_flush(connection);
    }

private:
    struct Properties {
        // Each field keeps its default when the window lacks the property.
        bool normalType = true;  // a managed window without a type counts as normal
        bool desktopType = false;
        bool hidden = false;
        bool above = false;
        bool below = false;
        bool skipTaskbar = false;
        std::optional<uint32_t> pid;
        std::optional<uint32_t> desktop;
    };

    Properties properties(xcb_window_t window) {
        // All four requests go out before any reply is awaited, so each window costs one round
        // trip, not four.
        const auto typeCookie = xcb_ewmh_get_wm_window_type(&ewmh, window);
        const auto stateCookie = xcb_ewmh_get_wm_state(&ewmh, window);
        const auto pidCookie = xcb_ewmh_get_wm_pid(&ewmh, window);
        const auto desktopCookie = xcb_ewmh_get_wm_desktop(&ewmh, window);

        Properties p;
        xcb_ewmh_get_atoms_reply_t atoms;
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh, typeCookie, &atoms, nullptr)) {
            // The first type the window names is the one it prefers.
            if (atoms.atoms_len > 0) {
                p.normalType = atoms.atoms[0] == ewmh._NET_WM_WINDOW_TYPE_NORMAL;
                p.desktopType = atoms.atoms[0] == ewmh._NET_WM_WINDOW_TYPE_DESKTOP;
            }
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }
        // The reply struct is reused for the state list after it was wiped above.
        if (xcb_ewmh_get_wm_state_reply(&ewmh, stateCookie, &atoms, nullptr)) {
            for (uint32_t i = 0; i < atoms.atoms_len; ++i) {
                const xcb_atom_t state = atoms.atoms[i];
                p.hidden |= state == ewmh._NET_WM_STATE_HIDDEN;
                p.above |= state == ewmh._NET_WM_STATE_ABOVE;
                p.below |= state == ewmh._NET_WM_STATE_BELOW;
                p.skipTaskbar |= state == ewmh._NET_WM_STATE_SKIP_TASKBAR;
            }
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }
        uint32_t value = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmh, pidCookie, &value, nullptr)) p.pid = value;
        if (xcb_ewmh_get_wm_desktop_reply(&ewmh, desktopCookie, &value, nullptr)) p.desktop = value;
        return p;
    }

    // A window manager names a check window on the root that names itself back.
    bool windowManagerRuns() {
        xcb_window_t check = XCB_NONE;
        // Reads _NET_SUPPORTING_WM_CHECK on the root and then on the window it names. A leftover
        // property whose window doesn't name itself reads as no window manager.
        if (!xcb_ewmh_get_supporting_wm_check_reply(&ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root()),
                                                    &check, nullptr))
            return false;
        xcb_window_t self = XCB_NONE;
        return xcb_ewmh_get_supporting_wm_check_reply(&ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, check),
                                                      &self, nullptr) &&
               self == check;
    }

    xcb_window_t root() const { return ewmh.screens[screen]->root; }

    xcb_connection_t* connection;
    int screen;
    xcb_ewmh_connection_t ewmh{};
    bool atomsReady = false;
};

}  // namespace

std::unique_ptr<WindowServer> WindowServer::none() {
    return std::make_unique<NoWindowServer>();
}

std::unique_ptr<WindowServer> WindowServer::x11(const QByteArray& display) {
    int screen = 0;
    // An empty name lets xcb use DISPLAY; xcb_connect also fills in the preferred screen.
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (!connection || xcb_connection_has_error(connection)) {
        // xcb returns an error connection object that still needs freeing.
        if (connection) xcb_disconnect(connection);
        return none();
    }
    auto server = std::make_unique<X11WindowServer>(connection, screen);
    // On failure the server is destroyed here, which disconnects.
    if (!server->init()) return none();
    return server;
}

std::unique_ptr<WindowServer> WindowServer::system() {
    // Wayland and the offscreen platform offer no list of other applications' windows.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return none();
    return x11(qgetenv("DISPLAY"));
}

}  // namespace quillfern
