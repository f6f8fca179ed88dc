/*
 * Decides what happens after a top-level window closes. didFinishLaunching installs an
 * application-wide event filter once, and every Close event on a window queues a zero-delay check.
 * The check returns if an ordinary window remains. Otherwise it quits when hasTray reports no
 * tray, or, while the application is active, activates the first other regular application the
 * window server lists. All outside access goes through Environment, so tests can supply fakes, and
 * closeCheckDone is emitted at the end of every check.
 */
#include "AppDelegate.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <limits>

#include "shell/Updater.hpp"

namespace quillfern {

AppDelegate::Environment AppDelegate::Environment::standard() {
    Environment environment;
    environment.windowServer = WindowServer::system();
    environment.windows = [] { return QApplication::topLevelWidgets(); };
    environment.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    environment.hasTray = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    environment.startUpdates = [] { Updater::shared(); };
    environment.quit = [] { QCoreApplication::quit(); };
    environment.ownPID = QCoreApplication::applicationPid();
    return environment;
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent), environment(std::move(environment)) {
    // A missing window server is replaced by none(), so the checks can call through windowServer
    // without testing for null.
    if (!this->environment.windowServer) this->environment.windowServer = WindowServer::none();
}

void AppDelegate::didFinishLaunching() {
    if (environment.startUpdates) environment.startUpdates();
    // The watching flag keeps repeated calls from installing the filter twice.
    if (!watching) {
        qApp->installEventFilter(this);
        watching = true;
    }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        scheduleWindowCloseCheck();
    // Returning false lets the close event reach the window, because the filter only observes it.
    return false;
}

void AppDelegate::scheduleWindowCloseCheck() {
    // The delegate is the context object, so a check still pending when the delegate is destroyed
    // is dropped.
    QTimer::singleShot(0, this, &AppDelegate::handOffFocusIfNoWindowLeft);
}

bool AppDelegate::isOrdinaryWindow(const QWidget& window) {
    if (!window.isWindow() || !window.isVisible() || window.windowType() != Qt::Window) return false;
    if (qobject_cast<const QDialog*>(&window)) return false;
    return !(window.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint));
}

void AppDelegate::handOffFocusIfNoWindowLeft() {
    // The destructor of Done emits closeCheckDone on every return path, including the early ones
    // below.
    struct Done {
        AppDelegate* delegate;
        ~Done() { emit delegate->closeCheckDone(); }
    } done{this};

    for (QWidget* window : environment.windows())
        if (window && isOrdinaryWindow(*window)) return;
    // Without a tray item nothing is left to bring the application back.
    if (environment.hasTray && !environment.hasTray()) {
        if (environment.quit) environment.quit();
        return;
    }
    // A background application closing its window does not pull another application forward.
    if (!environment.isActive()) return;
    if (const auto application = frontmostOtherRegularApp()) environment.windowServer->activate(*application);
}

std::optional<RunningApplication> AppDelegate::frontmostOtherRegularApp() {
    const auto list = environment.windowServer->windowList();
    if (!list) return std::nullopt;
    for (const ServerWindow& window : *list) {
        // Windows without a layer, or with any layer other than 0, are skipped.
        if (!window.layer || *window.layer != 0) continue;
        // Owner PIDs outside the qint32 range, such as 5000000000, are skipped, and so is this
        // process's own PID.
        if (!window.ownerPID || *window.ownerPID < std::numeric_limits<qint32>::min() ||
            *window.ownerPID > std::numeric_limits<qint32>::max() || *window.ownerPID == environment.ownPID)
            continue;
        auto application = environment.windowServer->runningApplication(*window.ownerPID);
        if (!application || !application->regular) continue;
        // The chosen application carries the id of the window that led to it, and the first match
        // in list order wins.
        application->window = window.id;
        return application;
    }
    return std::nullopt;
}

}  // namespace quillfern
