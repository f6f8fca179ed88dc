#pragma once

#include <QObject>
#include <QPointer>
#include <array>

#include "Pane.hpp"

class QAction;
#include <QKeySequence>
class QMenuBar;
class QWidget;

namespace quillfern {

class AppModel;
class Updater;
class WindowRegistry;

// The application's menu commands. One set of actions serves every window: each window with a
// menu bar shows them in its own menus, and their shortcuts work from whichever window is in
// front. Each action sets a model property, calls one model operation, opens a window or calls
// another part of the shell; outcomes reach the user as the model's notice.
class AppCommands : public QObject {
    Q_OBJECT

public:
    AppCommands(AppModel& model, WindowRegistry& registry, Updater& updater, QObject* parent = nullptr);

    // The commands of this model, made on first use as a child of the model (one per process).
    static AppCommands& of(AppModel& model, WindowRegistry& registry, Updater& updater);

    // Gives the window the application's menu bar (a QMainWindow's own, else the top of its
    // layout); Close Window and the help item are the window baseline's. A second call for the
    // same window returns the menu bar it already has.
    QMenuBar* install(QWidget* window);
    // Lets the commands' shortcuts, and Close Window, work in a window that shows no menu bar.
    void attachShortcuts(QWidget* window);

    // The actions, for the menus and for tests.
    QAction* about = nullptr;
    QAction* checkForUpdates = nullptr;
    QAction* moreApps = nullptr;
    QAction* quit = nullptr;
    QAction* newHostsEntry = nullptr;
    QAction* newVariable = nullptr;
    QAction* applyHosts = nullptr;
    QAction* applyEnvironment = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    QAction* cut = nullptr;
    QAction* copy = nullptr;
    QAction* paste = nullptr;
    QAction* deleteSelection = nullptr;
    QAction* selectAll = nullptr;
    QAction* reload = nullptr;
    QAction* flushDNS = nullptr;
    QAction* restoreDefault = nullptr;
    std::array<QAction*, 6> goTo{};  // in Pane order

    // The actions' bodies.
    void runNewHostsEntry();
    void runNewVariable();
    void runApplyHostsChanges();
    void runFlushDNSCache();
    void runRestoreDefault();
    void selectPane(Pane pane);
    void openHelp();
    void showMoreApps();

private:
    QAction* makeAction(const QString& title, const QKeySequence& shortcut = {});
    void updateApplyHosts();
    void updateApplyEnvironment();
    void attachToActiveWindow();

    AppModel& model;
    WindowRegistry& registry;
    Updater& updater;
};

}  // namespace quillfern
