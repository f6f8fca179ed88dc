/*
 * Builds the Close Window and Help menu actions of a MenuBaseline and puts them into the
 * application's menus. Every action made here carries a marker property, so install first removes
 * the marked actions of both menus and a later install replaces an earlier one. Titles come from
 * the module texts when install runs; the Close Window action runs either the plain close of the
 * key window or the guard's command.
 */
#include "ferrowind/MenuBaseline.hpp"

#include "ferrowind/CloseGuard.hpp"
#include "ferrowind/ModuleText.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>

namespace ferrowind {

namespace {
// Marks the actions a baseline added, so that installing again replaces them.
constexpr char kBaselineProperty[] = "ferrowind.baseline";

QAction* makeAction(QMenu* menu, const QString& title, const std::optional<QKeySequence>& shortcut,
                    std::function<void()> action) {
    // The menu owns the action, but the caller decides where it goes in the menu.
    auto* a = new QAction(title, menu);
    a->setProperty(kBaselineProperty, true);
    if (shortcut) a->setShortcut(*shortcut);
    // Using the action as context ends the connection when the action is deleted; an empty
    // std::function does nothing when triggered.
    QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] {
        if (action) action();
    });
    return a;
}

void removeBaselineActions(QMenu* menu) {
    if (!menu) return;
    // A copy taken first, since removing actions changes the menu's list during the loop.
    const auto actions = menu->actions();
    for (QAction* a : actions) {
        if (a->property(kBaselineProperty).toBool()) {
            menu->removeAction(a);
            // Only actions the menu owns are deleted; a marked action owned by something else is
            // just taken out of the menu.
            if (a->parent() == menu) delete a;
        }
    }
}
}  // namespace

CloseWindowAction CloseWindowAction::standard() {
    return {[] {
        // With no active window the command does nothing.
        if (QWidget* window = keyWindow()) performClose(window);
    }};
}

CloseWindowAction CloseWindowAction::guarded() {
    return {[] { CloseGuard::shared().performCloseCommand(); }};
}

MenuHelp::MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action)
    : appName(std::move(appName)), shortcut(std::move(shortcut)), action(std::move(action)) {}

MenuHelp::MenuHelp(QString appName, QUrl url)
    : appName(std::move(appName)), action([url = std::move(url)] { QDesktopServices::openUrl(url); }) {}

QString helpItemTitle(const QString& appName) {
    return texts().text(QStringLiteral("%@ Help"), {appName});
}

QString closeWindowTitle() {
    return texts().text(QStringLiteral("Close Window"));
}

MenuBaseline::MenuBaseline(CloseWindowAction close, std::optional<MenuHelp> help)
    : close(std::move(close)), help(std::move(help)) {}

MenuBaseline::MenuBaseline(CloseWindowAction close, MenuHelp help,
                           const std::function<QList<MenuCommand>()>& buildItems)
    : close(std::move(close)),
      help(std::move(help)),
      helpItems(buildItems ? buildItems() : QList<MenuCommand>{}) {}

InstalledBaseline MenuBaseline::install(const MenuTargets& targets) const {
    InstalledBaseline installed;
    // removeBaselineActions ignores a null menu, so this runs before the checks below.
    removeBaselineActions(targets.fileMenu);
    removeBaselineActions(targets.helpMenu);

    if (targets.fileMenu) {
        // insertAction with null appends, so a missing Save group, or one not in this File menu,
        // puts Close Window last.
        QAction* before = targets.saveGroup && targets.fileMenu->actions().contains(targets.saveGroup)
                              ? targets.saveGroup
                              : nullptr;
        installed.closeWindow =
            makeAction(targets.fileMenu, closeWindowTitle(), QKeySequence(Qt::CTRL | Qt::Key_W), close.run);
        targets.fileMenu->insertAction(before, installed.closeWindow);
    }

    // Without help the Help menu keeps what it has, and the further items are not shown.
    if (help && targets.helpMenu) {
        // Everything in the Help menu goes, so it ends up holding the help item followed by
        // helpItems in their order.
        targets.helpMenu->clear();
        installed.help =
            makeAction(targets.helpMenu, helpItemTitle(help->appName), help->shortcut, help->action);
        targets.helpMenu->addAction(installed.help);
        for (const MenuCommand& item : helpItems) {
            QAction* a = makeAction(targets.helpMenu, item.title, item.shortcut, item.action);
            targets.helpMenu->addAction(a);
            installed.helpItems.append(a);
        }
    }
    return installed;
}

InstalledBaseline menuBaseline(const MenuTargets& targets, CloseWindowAction close,
                               std::optional<MenuHelp> help) {
    return MenuBaseline(std::move(close), std::move(help)).install(targets);
}

InstalledBaseline menuBaseline(const MenuTargets& targets, CloseWindowAction close, MenuHelp help,
                               const std::function<QList<MenuCommand>()>& buildItems) {
    return MenuBaseline(std::move(close), std::move(help), buildItems).install(targets);
}

}  // namespace ferrowind
