/*
 * Routes window close requests through one shared guard and finds the key and main windows. A
 * process-wide tracker remembers the last ordinary window that became active, and mainWindow
 * reports it while it stays visible. attach marks a window with a property and installs the guard
 * as its event filter, so every Close event on it is answered from shouldClose; closeDirectly sets
 * closingDirectly_ so that the filter accepts that one close without asking anyone. Probes and
 * WindowUndoManagerReader both re-watch their ancestor chain on each parent change, the first to
 * hand their window to a callback (which guardWindowClose uses to attach the guard), the second to
 * report the window's undo stack, kept as a named direct child of the window.
 */
#include "ferrowind/CloseGuard.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QUndoStack>
#include <QWindow>

namespace ferrowind {

namespace {
// Dynamic property that attach sets on a window; isRouted reads it back.
constexpr char kRoutedProperty[] = "ferrowind.closeRouted";
// Object name that marks the window's own undo stack among its children, so later requests find
// the same stack.
constexpr char kUndoStackName[] = "ferrowind.undoStack";

// Only these kinds can become the main window; tool windows, popups, splash screens and the rest
// fall to the default.
bool isOrdinaryWindow(const QWidget* w) {
    switch (w->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
            return true;
        default:
            return false;
    }
}

// Remembers the last ordinary window that was active; the platform has no "main window" of its own.
class WindowTracker : public QObject {
public:
    // connectToApplication runs on every call, so a tracker first reached before a QGuiApplication
    // exists still connects once one does; connectedTo_ keeps it to one connection per
    // application.
    static WindowTracker& instance() {
        static auto* tracker = new WindowTracker;  // lives for the process
        tracker->connectToApplication();
        return *tracker;
    }
    QWidget* lastMain() const {
        // A window hidden after it was active no longer counts, and the QPointer is cleared when
        // the widget is destroyed, so both cases give null.
        if (lastMain_ && lastMain_->isVisible()) return lastMain_;
        return nullptr;
    }
    void note(QWidget* w) {
        // Null and non-ordinary windows are ignored, so activating a tool window keeps the earlier
        // main window.
        if (w && isOrdinaryWindow(w)) lastMain_ = w;
    }

private:
    void connectToApplication() {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // A plain QCoreApplication casts to null here, so nothing is tracked without a GUI
        // application.
        if (!app || app == connectedTo_) return;
        connectedTo_ = app;
        connect(app, &QGuiApplication::focusWindowChanged, this,
                [this] { note(QApplication::activeWindow()); });
        // The signal only reports later changes, so the window active at connection time is noted
        // now.
        note(QApplication::activeWindow());
    }
    QPointer<QWidget> lastMain_;
    QPointer<QGuiApplication> connectedTo_;
};

bool hasCloseButton(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags & Qt::FramelessWindowHint) return false;
    // Without CustomizeWindowHint the window gets its default buttons, close included; with it,
    // only WindowCloseButtonHint brings the close button back.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}
}  // namespace

QWidget* keyWindow() {
    // Noting here as well keeps the tracker current even when no focus signal reached it.
    WindowTracker::instance().note(QApplication::activeWindow());
    return QApplication::activeWindow();
}

QWidget* mainWindow() {
    WindowTracker::instance().note(QApplication::activeWindow());
    return WindowTracker::instance().lastMain();
}

void performClose(QWidget* window) {
    if (window) window->close();
}

CloseGuard& CloseGuard::shared() {
    // Reaching the tracker here starts main-window tracking as soon as the guard is first used.
    static auto* guard = new CloseGuard;
    WindowTracker::instance();
    return *guard;
}

bool CloseGuard::isRouted(const QWidget* window) {
    return window && window->property(kRoutedProperty).toBool();
}

void CloseGuard::attach(QWidget* window) {
    if (!window) return;
    // main changes even when the window was already routed or has no close button.
    main = window;
    // A window without a close button stays unrouted, and an already routed one is not given a
    // second filter.
    if (!hasCloseButton(window) || isRouted(window)) return;
    window->setProperty(kRoutedProperty, true);
    window->installEventFilter(this);
}

void CloseGuard::closeClicked(QObject* sender) {
    QWidget* window = nullptr;
    // QWidget::window() returns the widget itself for a top-level widget; only a non-widget or
    // null sender falls back to main.
    if (auto* view = qobject_cast<QWidget*>(sender)) window = view->window();
    if (!window) window = main;
    if (!window) return;
    if (shouldClose()) closeDirectly(window);
}

bool CloseGuard::closeIfAllowed(QWidget* window) {
    // shouldClose is asked and its answer returned even for a null window, so a caller learns the
    // verdict either way.
    const bool allowed = shouldClose();
    if (allowed && window) closeDirectly(window);
    return allowed;
}

void CloseGuard::performCloseCommand() {
    QWidget* target = keyWindow();
    if (!target) target = mainWindow();
    if (!target) return;
    // Only the guarded window asks shouldClose here; any other window closes as its close button
    // would, so a routed one is still answered by the filter.
    if (target == main) {
        if (shouldClose()) closeDirectly(target);
    } else {
        performClose(target);
    }
}

void CloseGuard::closeDirectly(QWidget* window) {
    // The guard's own filter answers the close event, so the window's handler is never asked.
    QPointer<QWidget> alive(window);
    // A routed window already has the guard as its filter and must keep it afterwards, so only an
    // unrouted window gets one for the duration of this close.
    const bool routed = isRouted(window);
    if (!routed) window->installEventFilter(this);
    // Saving and restoring the marker lets a closeDirectly started from within this close() leave
    // the outer one intact.
    QWidget* previous = closingDirectly_;
    closingDirectly_ = window;
    window->close();
    closingDirectly_ = previous;
    // The QPointer keeps the removal from touching a window destroyed during close().
    if (!routed && alive) alive->removeEventFilter(this);
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
    // Every other event passes on to the window untouched.
    if (event->type() != QEvent::Close) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window) return false;
    if (window == closingDirectly_) {
        // Returning true keeps the widget's own closeEvent from running, and the accepted flag is
        // what QWidget::close() then checks.
        event->accept();
        return true;
    }
    // Every close request of a routed window (its close button and QWidget::close() alike
    // reach the widget as the same event) is the guard's to answer; the window is not asked.
    if (isRouted(window)) {
        event->setAccepted(shouldClose());
        return true;
    }
    return false;
}

// ---- WindowReader ----

WindowReader::Probe::Probe(QWidget* parent) : QWidget(parent) {
    // The probe takes no clicks, no focus and no space, so placing it in a view changes nothing
    // the user sees or does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    // With a parent given, the chain is watched from the start; without one, watching begins with
    // the ParentChange of a later setParent.
    watchAncestors();
}

QWidget* WindowReader::Probe::hostWindow() const {
    // A parentless probe is its own top-level widget; returning null here stops it from reporting
    // itself as a window.
    if (!parentWidget()) return nullptr;
    return window();
}

// Drops the filters of the previous chain and filters every current ancestor, so a reparent
// anywhere above the probe arrives in eventFilter; ancestors destroyed meanwhile are skipped by
// the QPointer test.
void WindowReader::Probe::watchAncestors() {
    for (const auto& w : std::as_const(watched_)) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        p->installEventFilter(this);
        watched_.append(p);
    }
}

void WindowReader::Probe::reportWindow() {
    if (QWidget* w = hostWindow(); w && found) found(w);
}

bool WindowReader::Probe::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    // The base class handles the event first; then the new chain is watched and the new window
    // reported.
    if (e->type() == QEvent::ParentChange) {
        watchAncestors();
        reportWindow();
    }
    return handled;
}

bool WindowReader::Probe::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::ParentChange) {
        watchAncestors();
        reportWindow();
    }
    // The ancestor still handles its own event.
    return false;
}

WindowReader::WindowReader(Found found) : found(std::move(found)) {}

WindowReader::Probe* WindowReader::makeView(QWidget* parent) const {
    auto* probe = new Probe;
    // The probe keeps its own copy of the callback, so it works on after the reader that made it
    // is gone.
    probe->found = found;
    if (parent) {
        // setParent sends ParentChange, and a probe with a parent always has a host window, so the
        // callback runs here at once.
        probe->setParent(parent);
        probe->lower();
    }
    return probe;
}

void WindowReader::updateView(Probe* probe) const {
    if (!probe) return;
    probe->found = found;
    // Reports without waiting for a parent change, so a new callback sees the current window at
    // once.
    if (QWidget* w = probe->hostWindow(); w && found) found(w);
}

WindowReader::Probe* guardWindowClose(QWidget* view) {
    // Only the probe, owned by the view, outlives this call; with a null view it has no parent and
    // reports nothing until it gets one.
    WindowReader reader([](QWidget* window) { CloseGuard::shared().attach(window); });
    return reader.makeView(view);
}

// ---- undo stacks ----

QUndoStack* windowUndoStack(QWidget* window) {
    if (!window) return nullptr;
    // Only direct children are searched, so a stack made for a window nested further down is not
    // taken for this one's.
    if (auto* stack =
            window->findChild<QUndoStack*>(QLatin1String(kUndoStackName), Qt::FindDirectChildrenOnly))
        return stack;
    // Parented to the window, the stack lives as long as the window; the name lets the next call
    // find it.
    auto* stack = new QUndoStack(window);
    stack->setObjectName(QLatin1String(kUndoStackName));
    return stack;
}

WindowUndoManagerReader::WindowUndoManagerReader(QWidget* view, Found found)
    : QObject(view), view_(view), found_(std::move(found)) {
    watchAncestors();
    // A hidden view reports nothing until its first Show event.
    if (view->isVisible()) check();
}

QUndoStack* WindowUndoManagerReader::undoManager() const {
    // Asking creates the stack when the window has none; window() is the view itself when the view
    // is top-level.
    return view_ ? windowUndoStack(view_->window()) : nullptr;
}

void WindowUndoManagerReader::watchAncestors() {
    for (const auto& w : std::as_const(watched_)) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    // Unlike the probe, the chain starts at the view itself, so the view's own Show and
    // ParentChange events reach the filter.
    for (QWidget* p = view_; p; p = p->parentWidget()) {
        p->installEventFilter(this);
        watched_.append(p);
    }
}

void WindowUndoManagerReader::check() {
    QUndoStack* current = undoManager();
    // The first check always reports; afterwards only a different stack does, so moving the view
    // from window A to window B reports A's stack, then B's.
    if (!appeared_) {
        appeared_ = true;
        reported_ = current;
        if (found_) found_(current);
    } else if (current != reported_) {
        reported_ = current;
        if (found_) found_(current);
    }
}

bool WindowUndoManagerReader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        watchAncestors();
        // Before the first appearance a parent change reports nothing; the first Show then reports
        // the stack of whichever window holds the view.
        if (appeared_) check();
    } else if (event->type() == QEvent::Show && watched == view_ && !appeared_) {
        check();
    }
    return false;
}

WindowUndoManagerReader* readWindowUndoManager(QWidget* view, WindowUndoManagerReader::Found found) {
    return view ? new WindowUndoManagerReader(view, std::move(found)) : nullptr;
}

}  // namespace ferrowind
