#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace ferrowind {

// What the "Close Window" command does. Runs on the main thread.
struct CloseWindowAction {
    std::function<void()> run;

    // Closes the key window as if its close button had been pressed; nothing without one.
    static CloseWindowAction standard();
    // Goes through CloseGuard::shared().
    static CloseWindowAction guarded();
};

// The Help menu's item.
struct MenuHelp {
    QString appName;
    std::optional<QKeySequence> shortcut;
    std::function<void()> action;

    MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action);
    // No shortcut; opens the URL with the system's default handler.
    MenuHelp(QString appName, QUrl url);
};

// One further Help menu item after the help item.
struct MenuCommand {
    QString title;
    std::optional<QKeySequence> shortcut;
    std::function<void()> action;
};

// The module texts "%@ Help" (name inserted unchanged) and "Close Window".
QString helpItemTitle(const QString& appName);
QString closeWindowTitle();

// Where the baseline goes in the application's menus. Without a Save group the Close Window item
// goes at the end of the File menu; without a Help menu the help items are left out.
struct MenuTargets {
    QMenu* fileMenu = nullptr;
    QAction* saveGroup = nullptr;  // first item of the File menu's Save group
    QMenu* helpMenu = nullptr;
};

// The actions a baseline put into the menus (owned by those menus).
struct InstalledBaseline {
    QAction* closeWindow = nullptr;
    QAction* help = nullptr;
    QList<QAction*> helpItems;
};

// Close Window before the Save group and, when help is set, a Help menu that holds only the help
// item and the further items.
struct MenuBaseline {
    CloseWindowAction close;
    std::optional<MenuHelp> help;
    QList<MenuCommand> helpItems;

    MenuBaseline(CloseWindowAction close, std::optional<MenuHelp> help);
    // The builder runs once, here.
    MenuBaseline(CloseWindowAction close, MenuHelp help,
                 const std::function<QList<MenuCommand>()>& buildItems);

    // Puts the commands into the menus, titles read now in the module language. Installing again
    // replaces what an earlier install put there.
    InstalledBaseline install(const MenuTargets& targets) const;
};

// The two forms of adding a baseline to an application's menus.
InstalledBaseline menuBaseline(const MenuTargets& targets, CloseWindowAction close,
                               std::optional<MenuHelp> help);
InstalledBaseline menuBaseline(const MenuTargets& targets, CloseWindowAction close, MenuHelp help,
                               const std::function<QList<MenuCommand>()>& buildItems);

}  // namespace ferrowind
