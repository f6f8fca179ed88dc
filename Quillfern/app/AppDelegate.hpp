#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "shell/WindowServer.hpp"

class QWidget;

namespace quillfern {

// Keeps the application running after its last window has closed, and then hands activation to
// the frontmost other regular application, so that closing the last window does not leave the
// user in an application without windows. Where there is no tray to come back from, closing the
// last window quits instead.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // What the delegate reads of the application and the window server; tests pass fakes.
    struct Environment {
        std::shared_ptr<WindowServer> windowServer;
        std::function<QList<QWidget*>()> windows;  // the application's top-level windows
        std::function<bool()> isActive;            // the application has the focused window
        std::function<bool()> hasTray;             // the tray item can be shown
        std::function<void()> startUpdates;        // touches the update check, which starts it
        std::function<void()> quit;
        qint64 ownPID = 0;

        // The running application's.
        static Environment standard();
    };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);

    // Once launching has finished: starts the updates and begins watching windows closing.
    void didFinishLaunching();

    // Called for every window that is about to close: checks on a later turn of the event loop,
    // when the closing window no longer counts as visible.
    void scheduleWindowCloseCheck();
    void handOffFocusIfNoWindowLeft();
    std::optional<RunningApplication> frontmostOtherRegularApp();

    // Visible, at the normal level, and not a dialog, panel, tool window or pop-up: the main,
    // help and catalogue windows count; the tray's window, the About box and alerts do not.
    static bool isOrdinaryWindow(const QWidget& window);

signals:
    // A close check has run (whatever it decided).
    void closeCheckDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Environment environment;
    bool watching = false;
};

}  // namespace quillfern
