// The close guard, the window reader and the undo-stack reader.
#include <QtTest>

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

#include "ferrowind/CloseGuard.hpp"
#include "ferrowind/MenuBaseline.hpp"

using namespace ferrowind;

namespace {
// A window whose own close handler counts its calls and may refuse.
class Window : public QWidget {
public:
    // Counts calls to this window's own closeEvent; tests expect 0 after closes the guard decided,
    // which shows the guard answered without reaching this handler.
    int asked = 0;
    // When true, closeEvent ignores the event, so any close that does reach this handler leaves
    // the window shown.
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++asked;
        e->setAccepted(!refuse);
    }
};

// Activation is asynchronous and the close commands act on whichever window is key, so this waits
// until the widget really is the active window.
void showActive(QWidget* w) {
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// What the window manager does when the title bar's close button is pressed.
void pressCloseButton(QWidget* w) {
    // windowHandle() is only set once the widget has a native window, so call this after show();
    // QWindow::close() then delivers the close as a title-bar press would.
    QVERIFY(w->windowHandle());
    w->windowHandle()->close();
}
}  // namespace

// asks counts calls to the shared guard's shouldClose, and answer is what each of those calls
// returns.
class CloseGuardTest : public QObject {
    Q_OBJECT
    int asks = 0;
    bool answer = true;

private slots:
    // Runs before every test function: CloseGuard::shared() is one instance for the whole run, so
    // its decision callback, its main window and the active window are reset here, or a window
    // destroyed by a previous test could still be main.
    void init() {
        asks = 0;
        answer = true;
        CloseGuard::shared().shouldClose = [this] {
            ++asks;
            return answer;
        };
        CloseGuard::shared().main = nullptr;
        QApplication::setActiveWindow(nullptr);
    }

    // With the guard allowing, each path asks it exactly once, so asks reaches 3: the title-bar
    // button, the guarded command on the key window, and closeIfAllowed.
    void everyPathClosesWhenAllowed() {
        auto& guard = CloseGuard::shared();
        Window a;
        showActive(&a);
        guard.attach(&a);
        pressCloseButton(&a);
        QVERIFY(!a.isVisible());
        QCOMPARE(a.asked, 0);  // the guard answered, not the window's handler

        showActive(&a);
        CloseWindowAction::guarded().run();
        QVERIFY(!a.isVisible());

        a.refuse = true;  // closing directly never asks the window
        a.show();
        // closeIfAllowed returns true and hides the window; refuse has no effect because the
        // window's own handler is never called.
        QVERIFY(guard.closeIfAllowed(&a));
        QVERIFY(!a.isVisible());
        QCOMPARE(a.asked, 0);
        QCOMPARE(asks, 3);
    }

    // With answer false, the button, the guarded command, closeIfAllowed and the standard command
    // each ask once, for 4 asks, and none of them closes the attached window.
    void refusalKeepsTheGuardedWindowOpenButNotOthers() {
        auto& guard = CloseGuard::shared();
        answer = false;
        Window guarded;
        showActive(&guarded);
        guard.attach(&guarded);

        pressCloseButton(&guarded);
        QVERIFY(guarded.isVisible());
        CloseWindowAction::guarded().run();
        QVERIFY(guarded.isVisible());
        QVERIFY(!guard.closeIfAllowed(&guarded));
        QVERIFY(guarded.isVisible());
        // The standard command presses the close button, which is routed to the guard.
        CloseWindowAction::standard().run();
        QVERIFY(guarded.isVisible());
        QCOMPARE(asks, 4);

        // Any other key window closes through its own handler.
        Window other;
        // An unattached key window is closed through its own handler (asked becomes 1), and the
        // guard is not asked, so asks stays 4.
        showActive(&other);
        CloseWindowAction::guarded().run();
        QVERIFY(!other.isVisible());
        QCOMPARE(other.asked, 1);
        QCOMPARE(asks, 4);

        Window stubborn;
        stubborn.refuse = true;
        // Its own handler refuses, and the guarded command respects that refusal.
        showActive(&stubborn);
        CloseWindowAction::guarded().run();
        QVERIFY(stubborn.isVisible());

        // Even QWidget::close() on the attached window is decided by the guard, which refuses, and
        // the window's own handler is not reached.
        guarded.close();
        QVERIFY(guarded.isVisible());
        QCOMPARE(guarded.asked, 0);
    }

    // With no key window the command falls back to mainWindow(), which is the attached window only
    // while it is visible; once it is hidden there is no target and the guard is not asked.
    void withoutKeyWindowTheCommandActsOnTheMainWindow() {
        auto& guard = CloseGuard::shared();
        answer = false;
        Window guarded;
        showActive(&guarded);
        guard.attach(&guarded);
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!keyWindow());
        QCOMPARE(mainWindow(), &guarded);
        CloseWindowAction::guarded().run();
        QCOMPARE(asks, 1);
        QVERIFY(guarded.isVisible());

        guarded.hide();
        QVERIFY(!mainWindow());
        CloseWindowAction::guarded().run();  // neither: nothing happens
        QCOMPARE(asks, 1);
    }

    void attachingTwiceRoutesOnceAndASecondWindowTakesOver() {
        auto& guard = CloseGuard::shared();
        answer = false;
        Window first;
        Window second;
        showActive(&first);
        guard.attach(&first);
        // Attaching the same window again must not route it twice: one press still gives one ask.
        guard.attach(&first);
        pressCloseButton(&first);
        QCOMPARE(asks, 1);

        showActive(&second);
        // A second attach makes that window main, but the first window's button stays routed to
        // the guard and still asks for itself; with answer true that press closes only the first
        // window.
        guard.attach(&second);
        QCOMPARE(guard.main.data(), &second);
        CloseWindowAction::guarded().run();
        QCOMPARE(asks, 2);
        QVERIFY(second.isVisible());
        // The first window's button still asks for itself.
        pressCloseButton(&first);
        QCOMPARE(asks, 3);
        QVERIFY(first.isVisible());
        answer = true;
        pressCloseButton(&first);
        QVERIFY(!first.isVisible());
        QVERIFY(second.isVisible());
    }

    void closeClickedUsesTheSendersWindowElseTheGuardedOne() {
        auto& guard = CloseGuard::shared();
        Window guarded;
        Window other;
        auto* button = new QPushButton("x", &other);
        guarded.show();
        other.show();
        guard.attach(&guarded);
        // closeClicked closes the window containing the sender, here other rather than the
        // attached one; a null sender closes main instead. The three calls leave asks at 2, the
        // last finding nothing to close.
        guard.closeClicked(button);
        QVERIFY(!other.isVisible());
        QVERIFY(guarded.isVisible());
        guard.closeClicked(nullptr);
        QVERIFY(!guarded.isVisible());

        // main is held as a QPointer, so deleting the attached widget clears it.
        QPointer<QWidget> gone = new QWidget;
        guard.attach(gone);
        delete gone;
        QVERIFY(!guard.main);
        guard.closeClicked(nullptr);  // nothing left to close
        QCOMPARE(asks, 2);
    }

    void windowWithoutCloseButtonIsGuardedButNotRouted() {
        Window panel;
        // These flags give no close-button hint: attach still makes the window main, but isRouted
        // reports false.
        panel.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        CloseGuard::shared().attach(&panel);
        QCOMPARE(CloseGuard::shared().main.data(), &panel);
        QVERIFY(!CloseGuard::isRouted(&panel));
    }

    // The reader calls back when the probe view enters a window and on each updateView; a view
    // that is in no window yields nothing.
    void windowReaderReportsOnEnteringAWindowAndOnUpdates() {
        QList<QWidget*> seen;
        WindowReader reader([&](QWidget* w) { seen.append(w); });
        auto* probe = reader.makeView(nullptr);
        reader.updateView(probe);
        QVERIFY(seen.isEmpty());  // in no window yet

        QWidget window;
        auto* content = new QWidget(&window);
        // Parenting alone triggers the report, without any updateView call.
        probe->setParent(content);
        QCOMPARE(seen, QList<QWidget*>{&window});
        reader.updateView(probe);
        QCOMPARE(seen.size(), 2);

        // The view it lies in moves to another window.
        QWidget other;
        // Moving an ancestor, not the probe itself, also reports the new window.
        content->setParent(&other);
        QCOMPARE(seen.last(), &other);

        QList<QWidget*> later;
        WindowReader replaced([&](QWidget* w) { later.append(w); });
        // A different reader updating the same probe reports its current window, so the result
        // comes from where the view sits at call time.
        replaced.updateView(probe);
        QCOMPARE(later, QList<QWidget*>{&other});
    }

    void guardWindowCloseAttachesToTheHostingWindow() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new QWidget;
        // Called before the view has a window; adding it to the layout reparents it, and only then
        // is the hosting window attached and routed.
        guardWindowClose(view);
        layout->addWidget(view);
        QCOMPARE(CloseGuard::shared().main.data(), &window);
        QVERIFY(CloseGuard::isRouted(&window));
    }

    void undoReaderReportsOnAppearAndOnChange() {
        QList<QUndoStack*> seen;
        QWidget first;
        auto* view = new QWidget(&first);
        // Nothing is reported while the window is hidden. The first show reports that window's
        // stack, a later hide and show does not report again, and moving the view into another
        // window reports a different stack.
        readWindowUndoManager(view, [&](QUndoStack* s) { seen.append(s); });
        QVERIFY(seen.isEmpty());
        first.show();
        QCOMPARE(seen, QList<QUndoStack*>{windowUndoStack(&first)});
        first.hide();
        first.show();
        QCOMPARE(seen.size(), 1);

        QWidget second;
        view->setParent(&second);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), windowUndoStack(&second));
        QVERIFY(seen.first() != seen.last());
    }
};

// QTEST_MAIN builds a QApplication, which the widgets and windows here need.
QTEST_MAIN(CloseGuardTest)
#include "tst_CloseGuard.moc"
