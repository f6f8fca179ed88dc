#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QUndoStack;

namespace ferrowind {

// The window that has keyboard focus, and the application's main window: the last window of
// ordinary kind (not a tool window, popup or splash) that was active and is still visible.
QWidget* keyWindow();
QWidget* mainWindow();

// Asks a window to close as its close button would (QWidget::close): a routed window asks the
// guard, any other window asks its own close handler, which may refuse.
void performClose(QWidget* window);

// Lets an application decide whether its main window may close, through the window's close
// button and through the guarded Close Window command. Main thread only.
class CloseGuard : public QObject {
    Q_OBJECT
public:
    // Whether the guarded window may close; always yes until the application says otherwise.
    std::function<bool()> shouldClose = [] { return true; };
    // The guarded window, held weakly.
    QPointer<QWidget> main;

    static CloseGuard& shared();

    // Makes the window the guarded one and routes its close requests through the guard: on this
    // platform the close button and QWidget::close() arrive as the same close event.
    void attach(QWidget* window);
    // Closes the window directly (its own close handler is not asked) when shouldClose allows.
    bool closeIfAllowed(QWidget* window);
    // The guarded Close Window command: the key window, else the main window.
    void performCloseCommand();
    // Whether a window's close button goes through the guard.
    static bool isRouted(const QWidget* window);

public slots:
    // The close button's action: the sender's window, else the guarded one.
    void closeClicked(QObject* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeDirectly(QWidget* window);
    QWidget* closingDirectly_ = nullptr;
};

// Hands the window a view lies in to a callback: whenever the probe moves into a window (its own
// parent chain changes), and at once on every update while it lies in one.
class WindowReader {
public:
    using Found = std::function<void(QWidget* window)>;

    class Probe : public QWidget {
    public:
        explicit Probe(QWidget* parent = nullptr);
        Found found;
        // The window the probe lies in: its top-level ancestor, none while it has no parent.
        QWidget* hostWindow() const;

    protected:
        bool event(QEvent* event) override;
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        void watchAncestors();
        void reportWindow();
        QList<QPointer<QWidget>> watched_;
    };

    explicit WindowReader(Found found);
    Found found;

    // Makes the probe, placed in the given view.
    Probe* makeView(QWidget* parent) const;
    // Gives the probe the reader's current callback and reports at once when in a window.
    void updateView(Probe* probe) const;
};

// Puts a probe behind the view whose callback attaches CloseGuard::shared() to the view's window.
WindowReader::Probe* guardWindowClose(QWidget* view);

// The undo stack that belongs to a window, created with the window on first request.
QUndoStack* windowUndoStack(QWidget* window);

// Reports the undo stack of the view's window when the view first appears, and again each time
// that stack changes (the view moved to another window).
class WindowUndoManagerReader : public QObject {
    Q_OBJECT
public:
    using Found = std::function<void(QUndoStack*)>;
    WindowUndoManagerReader(QWidget* view, Found found);

    QUndoStack* undoManager() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void check();
    QPointer<QWidget> view_;
    Found found_;
    bool appeared_ = false;
    QPointer<QUndoStack> reported_;
    QList<QPointer<QWidget>> watched_;
};

WindowUndoManagerReader* readWindowUndoManager(QWidget* view, WindowUndoManagerReader::Found found);

}  // namespace ferrowind
