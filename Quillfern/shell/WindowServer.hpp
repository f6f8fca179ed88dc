#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace quillfern {

// One on-screen window of the window server's list. The values are optional because the server
// may not know them; the reader of the list skips what it cannot use.
struct ServerWindow {
    quint32 id = 0;
    std::optional<qint64> layer;     // 0 for the normal layer
    std::optional<qint64> ownerPID;  // the process that owns the window
};

// A running process as an application: regular when it shows ordinary windows (not a panel, dock
// or background helper), and the window to bring forward when it is activated.
struct RunningApplication {
    qint64 pid = 0;
    bool regular = false;
    quint32 window = 0;
};

// The window server's view of every application's windows, and activation across applications.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // The on-screen windows in front-to-back order, desktop elements left out; none when the
    // server gives no list.
    virtual std::optional<std::vector<ServerWindow>> windowList() = 0;
    // The running application with that process identifier; none when no such process runs.
    virtual std::optional<RunningApplication> runningApplication(qint64 pid) = 0;
    // Hands activation to the application, bringing its window forward.
    virtual void activate(const RunningApplication& application) = 0;

    // Where there is no window server to ask (no window manager, Wayland, offscreen): no list.
    static std::unique_ptr<WindowServer> none();
    // The X11 server of the display through its window manager's EWMH properties; none when the
    // display cannot be reached.
    static std::unique_ptr<WindowServer> x11(const QByteArray& display);
    // The form for the platform the application runs on.
    static std::unique_ptr<WindowServer> system();
};

}  // namespace quillfern
