#include "shell/AppCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "ferrowind/MenuBaseline.hpp"
#include "pages/help/MoreAppsFooter.hpp"
#include "shell/AboutPanel.hpp"
#include "shell/Sidebar.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

namespace quillfern {

namespace {
// Marks a window that already carries the commands (its menu bar, or the shortcuts alone).
constexpr char kInstalledProperty[] = "quillfern.commands";
// Marks the Close Window and help actions given to a window without a menu bar.
constexpr char kWindowLocalProperty[] = "quillfern.windowLocal";

bool matchesKey(const QKeySequence& shortcut, const QKeySequence& key) {
    if (shortcut.isEmpty()) return false;
    if (shortcut.matches(key) == QKeySequence::ExactMatch) return true;
    // A table's delete command may sit on either of the two delete keys.
    const QKeySequence forward(Qt::Key_Delete), backward(Qt::Key_Backspace);
    return key == forward && shortcut == backward;
}

// An Edit command goes to the focused widget, once: to the widget's own action for that key when
// it has one (a table's Delete), else as the key to the widget's own key handling, which runs its
// copy, paste, select all… where it has them and ignores the key where it has none. The key goes
// to the widget alone: sent through the application it would meet the shortcut map again, whose
// match for it is this command.
void sendToFocus(const QKeySequence& key, const QObject* commands) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    const auto actions = focus->actions();
    for (QAction* action : actions) {
        if (action->parent() == commands || !action->isEnabled()) continue;
        if (matchesKey(action->shortcut(), key)) {
            action->trigger();
            return;
        }
    }
    const QKeyCombination combination = key[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QPointer<QWidget> target(focus);
    static_cast<QObject*>(target.data())->event(&press);
    if (target) static_cast<QObject*>(target.data())->event(&release);
}
}  // namespace

AppCommands::AppCommands(AppModel& model, WindowRegistry& registry, Updater& updater, QObject* parent)
    : QObject(parent), model(model), registry(registry), updater(updater) {
    about = makeAction(tr("About Quillfern"));
    connect(about, &QAction::triggered, this, [] { showAboutPanel(); });
    checkForUpdates = makeAction(tr("Check for Updates…"));
    connect(checkForUpdates, &QAction::triggered, this, [this] { this->updater.checkForUpdates(); });
    moreApps = makeAction(tr("More Mac Apps…"));
    connect(moreApps, &QAction::triggered, this, &AppCommands::showMoreApps);
    quit = makeAction(tr("Quit Quillfern"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    newHostsEntry = makeAction(tr("New Hosts Entry…"), QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newHostsEntry, &QAction::triggered, this, &AppCommands::runNewHostsEntry);
    newVariable = makeAction(tr("New Variable…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    connect(newVariable, &QAction::triggered, this, &AppCommands::runNewVariable);
    applyHosts = makeAction(tr("Apply Hosts Changes"), QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(applyHosts, &QAction::triggered, this, &AppCommands::runApplyHostsChanges);
    applyEnvironment = makeAction(tr("Apply Environment"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(applyEnvironment, &QAction::triggered, this, [this] { this->model.applyEnvironment(); });

    // The platform's standard Edit items, sent to the focused widget.
    const auto editCommand = [this](const QString& title, const QKeySequence& key, bool withShortcut) {
        QAction* action = makeAction(title, withShortcut ? key : QKeySequence());
        connect(action, &QAction::triggered, this, [this, key] { sendToFocus(key, this); });
        return action;
    };
    undo = editCommand(tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), true);
    redo = editCommand(tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), true);
    cut = editCommand(tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), true);
    copy = editCommand(tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), true);
    paste = editCommand(tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), true);
    // No shortcut of its own: the Delete key stays with the focused table or field.
    deleteSelection = editCommand(tr("Delete"), QKeySequence(Qt::Key_Delete), false);
    selectAll = editCommand(tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), true);

    reload = makeAction(tr("Reload from Disk"), QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(reload, &QAction::triggered, this, [this] { this->model.load(); });
    flushDNS = makeAction(tr("Flush DNS Cache"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(flushDNS, &QAction::triggered, this, &AppCommands::runFlushDNSCache);
    restoreDefault = makeAction(tr("Restore Apple's Default…"));
    connect(restoreDefault, &QAction::triggered, this, &AppCommands::runRestoreDefault);

    for (std::size_t i = 0; i < allPanes.size(); ++i) {
        const Pane pane = allPanes[i];
        goTo[i] = makeAction(paneTitle(pane), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i))));
        connect(goTo[i], &QAction::triggered, this, [this, pane] { selectPane(pane); });
    }

    connect(&HostsStatus::of(model), &HostsStatus::changed, this, &AppCommands::updateApplyHosts);
    connect(&model, &AppModel::envConfigChanged, this, &AppCommands::updateApplyEnvironment);
    connect(&model, &AppModel::savedEnvChanged, this, &AppCommands::updateApplyEnvironment);
    connect(&model, &AppModel::loadedChanged, this, &AppCommands::updateApplyEnvironment);
    updateApplyHosts();
    updateApplyEnvironment();

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &AppCommands::attachToActiveWindow);
}

AppCommands& AppCommands::of(AppModel& model, WindowRegistry& registry, Updater& updater) {
    if (auto* existing = model.findChild<AppCommands*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new AppCommands(model, registry, updater, &model);
}

QAction* AppCommands::makeAction(const QString& title, const QKeySequence& shortcut) {
    auto* action = new QAction(title, this);
    action->setShortcut(shortcut);
    // The commands apply to the whole application, whichever of its windows is in front.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

QMenuBar* AppCommands::install(QWidget* window) {
    if (!window) return nullptr;
    if (auto* existing = window->findChild<QMenuBar*>(QStringLiteral("appCommands"))) return existing;
    // A window that got the shortcuts alone (it came to the front first) gives them up for the
    // menu bar, so that no key is bound twice in it.
    const auto attached = window->actions();
    for (QAction* action : attached) {
        if (action->parent() == this) window->removeAction(action);
        if (action->property(kWindowLocalProperty).toBool()) delete action;
    }

    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("appCommands"));
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(bar);
    } else if (window->layout()) {
        window->layout()->setMenuBar(bar);
    }
    window->setProperty(kInstalledProperty, true);

    QMenu* app = bar->addMenu(QStringLiteral("Quillfern"));
    app->addActions({about, checkForUpdates, moreApps});
    app->addSeparator();
    app->addAction(quit);

    QMenu* file = bar->addMenu(tr("File"));
    file->addActions({newHostsEntry, newVariable});
    QAction* saveGroup = file->addSeparator();
    file->addActions({applyHosts, applyEnvironment});

    QMenu* edit = bar->addMenu(tr("Edit"));
    edit->addActions({undo, redo});
    edit->addSeparator();
    edit->addActions({cut, copy, paste, deleteSelection, selectAll});

    QMenu* hosts = bar->addMenu(tr("Hosts"));
    hosts->addActions({reload, flushDNS});
    hosts->addSeparator();
    hosts->addAction(restoreDefault);

    QMenu* go = bar->addMenu(tr("Go"));
    for (QAction* action : goTo) go->addAction(action);

    QMenu* help = bar->addMenu(tr("Help"));
    // Close Window goes in front of the Save group's divider.
    ferrowind::menuBaseline(
        {file, saveGroup, help}, ferrowind::CloseWindowAction::standard(),
        ferrowind::MenuHelp(QStringLiteral("Quillfern"), QKeySequence(QStringLiteral("Ctrl+?")),
                            [this] { openHelp(); }));
    return bar;
}

void AppCommands::attachShortcuts(QWidget* window) {
    if (!window || window->property(kInstalledProperty).toBool()) return;
    window->setProperty(kInstalledProperty, true);
    QList<QAction*> actions = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    window->addActions(actions);
    // The window's own Close Window and help item, as a menu bar would give it.
    auto* close = new QAction(ferrowind::closeWindowTitle(), window);
    close->setProperty(kWindowLocalProperty, true);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, window, [] { ferrowind::CloseWindowAction::standard().run(); });
    auto* help = new QAction(ferrowind::helpItemTitle(QStringLiteral("Quillfern")), window);
    help->setProperty(kWindowLocalProperty, true);
    help->setShortcut(QKeySequence(QStringLiteral("Ctrl+?")));
    connect(help, &QAction::triggered, this, &AppCommands::openHelp);
    window->addActions({close, help});
}

void AppCommands::attachToActiveWindow() {
    QWidget* window = QApplication::activeWindow();
    if (!window) return;
    // Close Window closes the key window, a panel such as About included; a modal dialog keeps
    // the keys it has (it answers its own Escape and buttons).
    const bool panel = window->windowType() == Qt::Dialog && window->windowModality() == Qt::NonModal;
    if (window->windowType() == Qt::Window || panel) attachShortcuts(window);
}

void AppCommands::updateApplyHosts() {
    // Enabled by unsaved changes alone: a write under way or error findings leave it on, and
    // the model answers those with a notice. Before the load the empty model is not the file.
    applyHosts->setEnabled(model.loaded() && HostsStatus::of(model).unsaved());
}

void AppCommands::updateApplyEnvironment() {
    // Before the load the working and saved settings are two placeholders that differ.
    applyEnvironment->setEnabled(model.loaded() && model.envConfig() != model.savedEnv());
}

void AppCommands::runNewHostsEntry() {
    if (model.pane() != Pane::hosts) model.setPane(Pane::hosts);
    model.newEntry(std::nullopt);
}

void AppCommands::runNewVariable() {
    if (model.pane() != Pane::environment) model.setPane(Pane::environment);
    model.newVariable();
}

void AppCommands::runApplyHostsChanges() {
    model.applyHosts();
}

void AppCommands::runFlushDNSCache() {
    model.flushDNS();
}

void AppCommands::runRestoreDefault() {
    // Only asks: the main window's confirmation alone starts the restore.
    model.setConfirmRestoreDefault(true);
}

void AppCommands::selectPane(Pane pane) {
    if (model.pane() != pane) model.setPane(pane);
}

void AppCommands::openHelp() {
    if (QWidget* window = registry.open(QStringLiteral("help"))) install(window);
}

void AppCommands::showMoreApps() {
    attachShortcuts(showMoreAppsWindow());
}

}  // namespace quillfern
