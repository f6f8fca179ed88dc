#include "shell/MainWindow.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "AppModel.hpp"
#include "components/NoticeBar.hpp"
#include "shell/AppCommands.hpp"
#include "shell/Sidebar.hpp"

#include "components/PreviewPresenter.hpp"
#include "pages/backups/BackupsPage.hpp"
#include "pages/helper/HelperPage.hpp"
#include "pages/hosts/EntryEditorPresenter.hpp"
#include "pages/hosts/HostsPage.hpp"
#include "pages/path/PathPage.hpp"
#include "pages/profiles/ProfilesPage.hpp"
#include "pages/variables/VariableEditorPresenter.hpp"
#include "pages/variables/VariablesPage.hpp"

namespace quillfern {

namespace {
struct BuiltPage {
    QWidget* widget = nullptr;
    QList<QAction*> toolbarActions;
};

template <class Page>
BuiltPage build(AppModel& model) {
    auto* page = new Page(model);
    return {page, page->toolbarActions()};
}

BuiltPage buildPage(Pane pane, AppModel& model) {
    switch (pane) {
        case Pane::hosts:
            return build<HostsPage>(model);
        case Pane::profiles:
            return build<ProfilesPage>(model);
        case Pane::environment:
            return build<VariablesPage>(model);
        case Pane::path:
            return build<PathPage>(model);
        case Pane::backups:
            return build<BackupsPage>(model);
        case Pane::helper:
            return build<HelperPage>(model);
    }
    return {new QWidget, {}};
}

// Backups and Helper are padded by 24 and scroll vertically inside the detail column; the other
// pages fill it and scroll on their own.
QWidget* scrolled(QWidget* page) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* padding = new QWidget;
    auto* layout = new QVBoxLayout(padding);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(page);
    layout->addStretch(1);
    scroll->setWidget(padding);
    return scroll;
}
}  // namespace

MainWindow::MainWindow(AppModel& model, WindowRegistry& registry, Updater& updater, QWidget* parent)
    : QMainWindow(parent), model(model) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quillfern"));

    AppCommands::of(model, registry, updater).install(this);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("pageToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, toolBar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    _sidebar = new Sidebar(model, split);
    auto* detailColumn = new QWidget(split);
    detail = new QVBoxLayout(detailColumn);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    split->addWidget(_sidebar);
    split->addWidget(detailColumn);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 1120 - 200});
    setCentralWidget(split);

    new EntryEditorPresenter(model, this);
    new VariableEditorPresenter(model, this);
    new PreviewPresenter(model, this);

    connect(&model, &AppModel::paneChanged, this, &MainWindow::showPane);
    connect(&model, &AppModel::noticeChanged, this, &MainWindow::showNotice);
    connect(&model, &AppModel::confirmRestoreDefaultChanged, this, &MainWindow::showRestoreConfirmation);
    showPane();
    showNotice();

    // Both sizes are the content's, below the menu bar and the toolbar.
    split->setMinimumSize(minimumContentSize);
    resize(defaultContentSize);
    layout()->activate();
    resize(defaultContentSize + size() - centralWidget()->size());
}

void MainWindow::showPane() {
    // A page is built afresh each time it is shown, so its own state (selection, text being
    // typed) starts from its initial values.
    toolBar->clear();
    if (_page) {
        detail->removeWidget(_page);
        _page->deleteLater();
        _page->hide();
    }
    const Pane pane = model.pane();
    BuiltPage built = buildPage(pane, model);
    built.widget->setObjectName(QStringLiteral("page.") + rawValue(pane));
    _page = (pane == Pane::backups || pane == Pane::helper) ? scrolled(built.widget) : built.widget;
    detail->insertWidget(0, _page, 1);
    toolBar->addActions(built.toolbarActions);
    toolBar->setVisible(!built.toolbarActions.isEmpty());
}

void MainWindow::showNotice() {
    const auto& notice = model.notice();
    if (!notice) {
        delete _noticeBar;
        _noticeBar = nullptr;
        return;
    }
    if (_noticeBar) {
        _noticeBar->setNotice(*notice);
        return;
    }
    _noticeBar = new NoticeBar(
        *notice, [this] { model.setNotice(std::nullopt); }, this);
    detail->addWidget(_noticeBar, 0);
}

void MainWindow::showRestoreConfirmation() {
    if (!model.confirmRestoreDefault()) {
        if (restoreDialog) restoreDialog->close();
        return;
    }
    // The request waits in the model until the window is on screen.
    if (!isVisible() || restoreDialog) return;

    auto* dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("restoreDefault"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(tr("Restore Apple's default hosts file?"));
    dialog->setText(tr("Restore Apple's default hosts file?"));
    dialog->setInformativeText(
        tr("Every entry and profile block is taken out; only localhost and broadcasthost stay. Your current "
           "file "
           "is backed up first, and your profiles are kept (switched off)."));
    QPushButton* cancel = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* restore = dialog->addButton(tr("Restore Default"), QMessageBox::DestructiveRole);
    restore->setObjectName(QStringLiteral("restore"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return never restores by accident: the destructive button is not the default.
    restore->setAutoDefault(false);
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, restore] {
        const bool confirmed = dialog->clickedButton() == restore;
        restoreDialog = nullptr;
        model.setConfirmRestoreDefault(false);
        if (confirmed) model.restoreDefaultHosts();
    });
    restoreDialog = dialog;
    dialog->open();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window shown anew loads from disk; one restored from minimised does not (a reload
    // would drop unsaved edits). The load blocks the main thread, for a second on a big file, so
    // it waits for the window's first frame: a window that shows nothing meanwhile looks broken.
    if (!event->spontaneous()) {
        loadWhenPainted();
        QMetaObject::invokeMethod(this, &MainWindow::showRestoreConfirmation, Qt::QueuedConnection);
    }
}

void MainWindow::loadWhenPainted() {
    if (loadPending) return;
    loadPending = true;
    // The file is read and checked meanwhile, off the main thread.
    model.preloadHosts();
    // The expose that paints the first frame is handled before a call queued from it runs. A
    // window that is never exposed still loads, a little later.
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
    QTimer::singleShot(500, this, &MainWindow::loadIfPending);
}

void MainWindow::loadIfPending() {
    if (!loadPending) return;
    loadPending = false;
    if (QWindow* window = windowHandle()) window->removeEventFilter(this);
    model.load();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && loadPending && watched == windowHandle() &&
        windowHandle()->isExposed())
        QMetaObject::invokeMethod(this, &MainWindow::loadIfPending, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace quillfern
