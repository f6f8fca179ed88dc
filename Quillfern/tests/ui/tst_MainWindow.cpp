// The main window: sidebar and badges, pages, notice bar, the restore confirmation and loading.
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "ModelTestSupport.hpp"
#include "components/ClampedLabel.hpp"
#include "components/CodeBox.hpp"
#include "components/NoticeBar.hpp"
#include "components/Stat.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "shell/MainWindow.hpp"
#include "shell/Sidebar.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
using namespace quillfern::testing;

// Registers the change lambda type and Pane with Qt's meta-type system, which QTest::addColumn and
// QFETCH need to carry them as data columns.
Q_DECLARE_METATYPE(std::function<void(quillfern::AppModel&)>)
Q_DECLARE_METATYPE(quillfern::Pane)

namespace {
// Two lines, both on. The loaded Hosts File page is expected to show "2 lines", "rows: 2" and "2
// Lines on", and several tests compare the model's text or the file on disk with this string.
const std::string kHosts = "127.0.0.1 localhost\n127.0.0.1 one.test\n";

// Builds a model from a fixture whose hosts file is kHosts and loads it before the window exists,
// so every test using it starts from a loaded model.
struct Harness {
    ModelFixture fixture;
    // Bound from fixture, so fixture must stay declared before it; members are initialised in
    // declaration order.
    AppModel& model = *fixture.model;
    WindowRegistry registry;
    Updater updater;
    // Declared last, so it is destroyed first, before the updater, registry and fixture it was
    // built from.
    std::unique_ptr<MainWindow> window;

    Harness() {
        fixture.writeHosts(kHosts);
        fixture.serviceManagement->currentStatus = 1;
        // The load comes before the window is made. firstFrameShowsNothingOfTheEmptyModel builds
        // its window without this step to see the unloaded state.
        model.load();
        window = std::make_unique<MainWindow>(model, registry, updater);
    }
    // Waits until the window system has exposed the window, then runs pending events so work
    // posted on showing has happened before the test goes on.
    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
};

// Every badge the sidebar shows, as "pane=text (tint)".
QString shownBadges(const Sidebar& sidebar) {
    // Panes are visited in allPanes order, so the joined text lists badges in that order, for
    // example "hosts=…; profiles=…".
    QStringList shown;
    for (Pane pane : allPanes) {
        if (const auto badge = sidebar.shownBadge(pane)) {
            // The three known Style colours map to names. Any other tint falls back to
            // QColor::name(), the "#rrggbb" form, so an unexpected colour still shows up in a
            // failure message.
            const QString tint = badge->tint == Style::orange()      ? "orange"
                                 : badge->tint == Style::green()     ? "green"
                                 : badge->tint == Style::secondary() ? "secondary"
                                                                     : badge->tint.name();
            shown << rawValue(pane) + "=" + badge->text + " (" + tint + ")";
        }
    }
    // Joined with "; "; an empty string means no pane shows a badge.
    return shown.join("; ");
}

// A profile with a fresh random id, the "briefcase" symbol, the given on state and no entries.
HostsProfile profile(const std::string& name, bool on) {
    return HostsProfile(Uuid::random(), name, "briefcase", on, {});
}

// Creates the screenshot directory and its parents if missing. The macro is joined with "/" as
// adjacent literals, so it must expand to a string literal.
void saveScreenshot(QWidget* widget, const QString& name) {
    QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
    QVERIFY(widget->grab().save(QUILLFERN_SCREENSHOT_DIR "/" + name + ".png"));
}

// What the window shows now that could come from the model: the texts of its visible labels, code
// boxes and buttons ("box: ", "button: "), its figures ("figure: "), its checked boxes
// ("checked: "), the rows of its tables and lists ("rows: "), the sidebar's badges ("badge: ") and
// the Apply commands of its toolbar and menus that are enabled ("enabled: ").
QStringList shownState(MainWindow& window) {
    // Texts are gathered by widget type, one type after another, so the list's order is not the
    // order on screen. Callers only test membership.
    QStringList shown;
    // isVisibleTo answers whether the widget would show once the window does, so this also works
    // while the window is first being exposed.
    const auto visible = [&window](QWidget* widget) { return widget->isVisibleTo(&window); };
    for (QLabel* label : window.findChildren<QLabel*>())
        if (visible(label) && !label->text().isEmpty()) shown << label->text();
    // ClampedLabel texts are gathered by their own type as well.
    for (ClampedLabel* label : window.findChildren<ClampedLabel*>())
        if (visible(label) && !label->text().isEmpty()) shown << label->text();
    for (CodeBox* box : window.findChildren<CodeBox*>())
        if (visible(box)) shown << "box: " + box->shownText();
    // A figure whose value is still empty adds nothing, so an unfilled Stat does not count as
    // shown.
    for (Stat* stat : window.findChildren<Stat*>())
        if (visible(stat) && !stat->value().isEmpty())
            shown << "figure: " + stat->value() + " " + stat->label();
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // Tool buttons are skipped entirely, whatever their text.
        if (!visible(button) || button->text().isEmpty() || qobject_cast<QToolButton*>(button)) continue;
        shown << "button: " + button->text();
        // A checked checkable button adds a "checked: " entry on top of its "button: " entry.
        if (button->isCheckable() && button->isChecked()) shown << "checked: " + button->text();
    }
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        // The sidebar list is skipped because its rows are the fixed panes (see
        // windowAndSidebarRows). Views with no model are skipped too.
        if (view == window.sidebar()->list() || !visible(view) || !view->model()) continue;
        // A view with zero rows adds nothing, because the if-initialiser is false at 0.
        if (const int rows = view->model()->rowCount()) shown << "rows: " + QString::number(rows);
    }
    for (Pane pane : allPanes)
        if (const auto badge = window.sidebar()->shownBadge(pane)) shown << "badge: " + badge->text;
    // The page toolbar's actions and those of every menu under the window. An action that sits in
    // both is listed twice.
    QList<QAction*> commands = window.pageToolBar()->actions();
    for (QMenu* menu : window.findChildren<QMenu*>()) commands << menu->actions();
    for (QAction* action : commands)
        if (action->text().startsWith("Apply") && action->isEnabled()) shown << "enabled: " + action->text();
    return shown;
}

// Runs a check when a window is first exposed, before that frame is painted.
class AtFirstExpose : public QObject {
public:
    // Installs itself as an event filter on the QWindow, which it does not own.
    AtFirstExpose(QWindow* window, std::function<void()> check) : window(window), check(std::move(check)) {
        window->installEventFilter(this);
    }
    // Becomes true once the check has run; tests poll it to know the first expose happened.
    bool seen = false;

protected:
    // Fires only on the watched window's first Expose event that leaves it exposed. Returning
    // false passes the event on, so the window still paints that frame after the check has looked
    // at it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == window && window->isExposed() && !seen) {
            seen = true;
            check();
        }
        return false;
    }

private:
    QWindow* window;
    std::function<void()> check;
};
}  // namespace

// QTest runs each private slot as a test. A slot ending in _data supplies the rows for the slot of
// the same name without the suffix.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the window's name and title, the content sizes at first show and at the smallest
    // size, and the sidebar's rows with their symbols.
    void windowAndSidebarRows() {
        Harness shell;
        QCOMPARE(shell.window->objectName(), QString("main"));
        QCOMPARE(shell.window->windowTitle(), QString("Quillfern"));
        // The sizes are the content's, below the menu bar and the toolbar.
        shell.show();
        QWidget* content = shell.window->centralWidget();
        QVERIFY(shell.window->menuBar()->isVisible());
        // The content's size on first show.
        QCOMPARE(content->size(), QSize(1120, 760));
        // A request far below the minimum. The window settles at its smallest content size, which
        // QTRY_COMPARE waits for because the resize goes through the window system.
        shell.window->resize(100, 100);
        QTRY_COMPARE(content->size(), QSize(940, 620));
        QCOMPARE(shell.window->sidebar()->minimumWidth(), 180);

        QListWidget* list = shell.window->sidebar()->list();
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            // Section headers are the items that cannot be selected; they are written as "[text]".
            const bool isHeader = !(item->flags() & Qt::ItemIsSelectable);
            if (isHeader) {
                rows << "[" + item->text() + "]";
                continue;
            }
            // Every other row is an item widget. Its icon is the label carrying a "symbol"
            // property, and the last such label found is the one used.
            QWidget* row = list->itemWidget(item);
            QLabel* icon = nullptr;
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->property("symbol").isValid()) icon = label;
            QVERIFY(icon);
            // Each row is written as its accessible text, then a space, then its symbol name.
            rows << item->data(Qt::AccessibleTextRole).toString() + " " + icon->property("symbol").toString();
        }
        QCOMPARE(rows,
                 QStringList({"[Hosts]", "Hosts File list.bullet.rectangle", "Profiles square.stack.3d.up",
                              "[Environment]", "Variables terminal", "PATH arrow.up.arrow.down", "[Tools]",
                              "Backups clock.arrow.circlepath", "Helper lock.shield"}));
    }

    // Each row gives a change applied to the model after the helper is set on, and the badges
    // expected afterwards in shownBadges' format.
    void badges_data() {
        QTest::addColumn<std::function<void(AppModel&)>>("change");
        QTest::addColumn<QString>("expected");
        using Change = std::function<void(AppModel&)>;
        // An empty expectation means no badge at all.
        QTest::newRow("loaded, helper on") << Change([](AppModel&) {}) << "";
        // The off, needs-approval and not-found helper states all show the same grey "Off" badge.
        QTest::newRow("helper off") << Change([](AppModel& m) { m.setHelperState(HelperState::off); })
                                    << "helper=Off (secondary)";
        QTest::newRow("helper waits for approval")
            << Change([](AppModel& m) { m.setHelperState(HelperState::needsApproval); })
            << "helper=Off (secondary)";
        QTest::newRow("helper not found")
            << Change([](AppModel& m) { m.setHelperState(HelperState::notFound); })
            << "helper=Off (secondary)";
        // Switches off the entry on the file's second line, "one.test", so the hosts page shows as
        // unsaved.
        QTest::newRow("unsaved hosts line") << Change([](AppModel& m) {
            m.setEntryEnabled(*m.doc().lines.at(1).entryID(), false, std::nullopt);
        }) << "hosts=Unsaved (orange)";
        // The working profiles count, not the saved ones; a new profile is unsaved as well.
        QTest::newRow("one profile on in the window") << Change([](AppModel& m) {
            // One working profile on gives "1 on". Replacing the profiles also marks the hosts
            // page unsaved.
            m.setProfiles({profile("A", true), profile("B", false)});
        }) << "hosts=Unsaved (orange); profiles=1 on (green)";
        // The count is not capped: twelve profiles on show as "12 on".
        QTest::newRow("twelve profiles on") << Change([](AppModel& m) {
            std::vector<HostsProfile> all;
            for (int i = 0; i < 12; ++i) all.push_back(profile("P" + std::to_string(i), true));
            m.setProfiles(all);
        }) << "hosts=Unsaved (orange); profiles=12 on (green)";
        // The saved list has a profile on but the working list is empty. No profiles badge shows,
        // and the hosts page is unsaved because the working list differs from the saved one.
        QTest::newRow("saved profile on, working one off") << Change([](AppModel& m) {
            m.setSavedProfiles({profile("A", true)});
            m.setProfiles({});
        }) << "hosts=Unsaved (orange)";
        // Flipping one environment setting is enough to mark the environment page unsaved.
        QTest::newRow("environment edited") << Change([](AppModel& m) {
            EnvConfig changed = m.envConfig();
            changed.pathForApps = !changed.pathForApps;
            m.setEnvConfig(changed);
        }) << "environment=Unsaved (orange)";
    }

    // The window already exists when the change runs, so this checks that badges follow the model
    // live.
    void badges() {
        QFETCH(std::function<void(AppModel&)>, change);
        QFETCH(QString, expected);
        Harness shell;
        // Sets the helper on before the change, so a helper badge shows only if the row's change
        // sets another state.
        shell.model.setHelperState(HelperState::on);
        change(shell.model);
        QCOMPARE(shownBadges(*shell.window->sidebar()), expected);
    }

    // Dropping the cause of the profiles badge removes it while the hosts badge stays. Reverting
    // the hosts then leaves no badge at all.
    void badgeGoesWhenItsCauseDoes() {
        Harness shell;
        shell.model.setHelperState(HelperState::on);
        const HostsProfile on = profile("A", true);
        shell.model.setProfiles({on});
        QCOMPARE(shell.window->sidebar()->shownBadge(Pane::profiles)->text, QString("1 on"));
        HostsProfile off = on;
        off.enabled = false;
        shell.model.setProfiles({off});
        // With no working profile on there is no profiles badge, though the hosts page is still
        // unsaved.
        QVERIFY(!shell.window->sidebar()->shownBadge(Pane::profiles));
        shell.model.revertHosts();
        QCOMPARE(shownBadges(*shell.window->sidebar()), QString());
    }

    // Checks that choosing a sidebar row sets the model's pane and announces it once, and that the
    // model's pane moves the selection back.
    void sidebarSelectionFollowsAndSetsThePage() {
        Harness shell;
        Sidebar* sidebar = shell.window->sidebar();
        QListWidget* list = sidebar->list();
        QSignalSpy paneChanges(&shell.model, &AppModel::paneChanged);

        // Choosing a sidebar item sets the model's pane and emits paneChanged exactly once.
        list->setCurrentItem(sidebar->item(Pane::path));
        QCOMPARE(shell.model.pane(), Pane::path);
        QCOMPARE(paneChanges.size(), 1);

        // Nothing selected is never shown: the page stays, and nobody is told.
        list->clearSelection();
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{sidebar->item(Pane::path)});
        QCOMPARE(shell.model.pane(), Pane::path);
        QCOMPARE(paneChanges.size(), 1);

        // The model's page (menus, pages) moves the selection.
        shell.model.setPane(Pane::helper);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{sidebar->item(Pane::helper)});

        // Section headers cannot be chosen.
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsSelectable));
    }

    // Checks that each pane gets a new page and that only Backups and Helper sit in a scroll area.
    void pagesAreBuiltAfreshAndOnlyBackupsAndHelperScroll() {
        Harness shell;
        for (Pane pane : allPanes) {
            QWidget* before = shell.window->page();
            // For Hosts the model first goes to Helper, so setting Hosts really changes the pane.
            // For the other panes the pane is set twice, and the page is compared with the one
            // from before both calls.
            shell.model.setPane(pane == Pane::hosts ? Pane::helper : pane);
            shell.model.setPane(pane);
            QWidget* page = shell.window->page();
            QVERIFY(page != before);
            auto* scroll = qobject_cast<QScrollArea*>(page);
            // Only Backups and Helper are wrapped in a QScrollArea.
            const bool padded = pane == Pane::backups || pane == Pane::helper;
            QCOMPARE(scroll != nullptr, padded);
            if (scroll) {
                // A scrolled page carries 24-pixel margins on its inner layout and holds a child
                // named "page.<raw value>". An unscrolled page carries that name itself.
                QCOMPARE(scroll->widget()->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
                QVERIFY(scroll->widget()->findChild<QWidget*>("page." + rawValue(pane)));
            } else {
                QCOMPARE(page->objectName(), "page." + rawValue(pane));
            }
        }
    }

    // Checks that the notice bar exists only while the model has a notice, sits below the page,
    // and clears the notice when dismissed.
    void noticeBarAtTheFoot() {
        Harness shell;
        shell.show();
        shell.model.setNotice(std::nullopt);
        // With no notice the window keeps no bar object at all, not merely a hidden one.
        QVERIFY(!shell.window->noticeBar());

        shell.model.setNotice(Notice::error("Couldn't save the profiles."));
        NoticeBar* bar = shell.window->noticeBar();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        // The bar starts at or below the page's bottom edge, so it lies at the foot under the
        // page.
        QVERIFY(bar->geometry().top() >= shell.window->page()->geometry().bottom());
        saveScreenshot(shell.window.get(), "main-window-notice");

        // Dismissing clears the model's notice, and the bar object goes with it.
        bar->dismissButton()->click();
        QVERIFY(!shell.model.notice());
        QVERIFY(!shell.window->noticeBar());

        // A success notice makes a bar too; the notice it holds is compared by value.
        shell.model.setNotice(Notice::success("Saved."));
        QVERIFY(shell.window->noticeBar());
        QCOMPARE(shell.window->noticeBar()->notice(), Notice::success("Saved."));
    }

    // Four ways to answer the dialog. Only pressing the destructive button restores.
    void restoreConfirmation_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("restores");
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("window closed") << "close" << false;
        QTest::newRow("Restore Default") << "restore" << true;
    }

    // Checks the restore dialog's texts, buttons and modality, then that each answer closes it and
    // clears the request, and that only Restore Default writes.
    void restoreConfirmation() {
        QFETCH(QString, answer);
        QFETCH(bool, restores);
        Harness shell;
        shell.show();
        // No dialog exists until the model asks for one.
        QVERIFY(!shell.window->restoreConfirmation());

        shell.model.setConfirmRestoreDefault(true);
        QMessageBox* dialog = shell.window->restoreConfirmation();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->text(), QString("Restore Apple's default hosts file?"));
        QCOMPARE(
            dialog->informativeText(),
            QString("Every entry and profile block is taken out; only localhost and broadcasthost stay. Your "
                    "current file is backed up first, and your profiles are kept (switched off)."));
        auto* cancel = dialog->findChild<QPushButton*>("cancel");
        auto* restore = dialog->findChild<QPushButton*>("restore");
        QCOMPARE(cancel->text(), QString("Cancel"));
        QCOMPARE(restore->text(), QString("Restore Default"));
        // Restore Default has the destructive role and is not the default button; Cancel has the
        // reject role.
        QCOMPARE(dialog->buttonRole(restore), QMessageBox::DestructiveRole);
        QCOMPARE(dialog->buttonRole(cancel), QMessageBox::RejectRole);
        QVERIFY(!restore->isDefault());
        // Window-modal, so it shows as a sheet over the main window.
        QVERIFY(dialog->windowModality() == Qt::WindowModal);
        saveScreenshot(dialog, "restore-confirmation");

        if (answer == "cancel") cancel->click();
        if (answer == "restore") restore->click();
        // Escape reaches the dialog as a key press rather than a button click.
        if (answer == "escape") QTest::keyClick(dialog, Qt::Key_Escape);
        if (answer == "close") dialog->close();

        // Every answer closes the dialog and clears the model's flag.
        QTRY_VERIFY(!shell.window->restoreConfirmation());
        QVERIFY(!shell.model.confirmRestoreDefault());
        if (restores) {
            // A restore goes through the fixture's applier exactly once, and the text written
            // keeps broadcasthost.
            QTRY_COMPARE(shell.fixture.applier->writes().size(), std::size_t(1));
            QVERIFY(shell.fixture.applier->writes().front().find("broadcasthost") != std::string::npos);
        } else {
            // Gives a stray write 20 ms to appear before checking that none came and the file
            // still holds kHosts.
            QTest::qWait(20);
            QVERIFY(shell.fixture.applier->writes().empty());
            QCOMPARE(readText(shell.fixture.paths.hostsFile), kHosts);
        }

        // Asking again shows it again.
        shell.model.setConfirmRestoreDefault(true);
        // A new request after an answer makes a new dialog.
        QVERIFY(shell.window->restoreConfirmation());
    }

    // The three kinds of request that open a sheet.
    void sheetsKeepTheirRequestAndGiveWayToAnother_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("entry editor") << "entry";
        QTest::newRow("variable editor") << "variable";
        QTest::newRow("preview") << "preview";
    }

    // Checks that repeating a request keeps its sheet, that a new request replaces it, and that
    // closing the sheet clears the request.
    void sheetsKeepTheirRequestAndGiveWayToAnother() {
        QFETCH(QString, kind);
        Harness shell;
        shell.show();
        // Sets a request: again the same one (same identity), or a new one.
        std::optional<EntryEditRequest> entry;
        std::optional<VariableEditRequest> variable;
        std::optional<TextPreview> preview;
        // With fresh false an existing request is reused as it is, with the same ids. With fresh
        // true a new one is built with a new random id.
        const auto request = [&](bool fresh) {
            if (kind == "entry") {
                if (fresh || !entry)
                    entry = EntryEditRequest{HostEntry(Uuid::random(), "10.0.0.9", {"x.test"}, "", true),
                                             std::nullopt, true};
                shell.model.setEntryEditor(entry);
            } else if (kind == "variable") {
                if (fresh || !variable) {
                    EnvVariable v;
                    v.id = Uuid::random().string();
                    v.name = "EDITOR";
                    variable = VariableEditRequest{v, true};
                }
                shell.model.setVariableEditor(variable);
            } else {
                if (fresh || !preview) preview = TextPreview{Uuid::random(), "~/.zprofile", "export A=1"};
                shell.model.setPreview(preview);
            }
        };
        const auto isSet = [&] {
            return kind == "entry"      ? shell.model.entryEditor().has_value()
                   : kind == "variable" ? shell.model.variableEditor().has_value()
                                        : shell.model.preview().has_value();
        };
        // Sheets are found as visible, window-modal dialogs among the window's children.
        const auto openSheets = [&] {
            QList<QDialog*> open;
            for (QDialog* d : shell.window->findChildren<QDialog*>())
                if (d->isVisible() && d->windowModality() == Qt::WindowModal) open << d;
            return open;
        };
        request(true);
        QTRY_COMPARE(openSheets().size(), 1);
        // A QPointer becomes null if the dialog is deleted, so the later checks hold whether the
        // old sheet is hidden or destroyed.
        QPointer<QDialog> first = openSheets().front();
        // Setting the same request again leaves the same single sheet open.
        request(false);
        QCoreApplication::processEvents();
        QCOMPARE(openSheets(), QList<QDialog*>{first.data()});

        // A new request closes or deletes the first sheet and opens exactly one other.
        request(true);
        QTRY_VERIFY(!first || !first->isVisible());
        QTRY_COMPARE(openSheets().size(), 1);
        QVERIFY(openSheets().front() != first.data());

        // Closing the sheet clears the request.
        openSheets().front()->reject();
        QTRY_VERIFY(!isSet());
        QVERIFY(openSheets().isEmpty());
    }

    // A request made before the window is shown opens no dialog; the dialog appears once the
    // window shows.
    void requestsWaitForTheWindowToShow() {
        Harness shell;
        shell.model.setConfirmRestoreDefault(true);
        QVERIFY(!shell.window->restoreConfirmation());
        shell.show();
        QTRY_VERIFY(shell.window->restoreConfirmation());
    }

    // Checks that showing loads the file, that restoring from minimised keeps unsaved edits, and
    // that closing and reopening reads the file anew on the same page.
    void loadsWhenShownButNotWhenRestoredFromMinimised() {
        Harness shell;
        shell.show();
        QTRY_COMPARE(shell.model.hostsText(), kHosts);

        // An unsaved edit survives coming back from the Dock.
        shell.model.setEntryEnabled(*shell.model.doc().lines.at(1).entryID(), false, std::nullopt);
        shell.fixture.writeHosts("127.0.0.1 localhost\n10.0.0.2 changed.test\n");
        // Minimises and restores, then gives any load 20 ms. The text must still be the old one
        // and the edit kept.
        shell.window->setWindowState(Qt::WindowMinimized);
        shell.window->setWindowState(Qt::WindowNoState);
        QTest::qWait(20);
        QCOMPARE(shell.model.hostsText(), kHosts);
        QVERIFY(shell.model.hasUnsavedChanges());

        // Closed and opened again: everything is read anew, on the page shown before.
        shell.model.setPane(Pane::path);
        shell.window->close();
        shell.window->show();
        // Showing again after the close reads the changed file.
        QTRY_COMPARE(shell.model.hostsText(), std::string("127.0.0.1 localhost\n10.0.0.2 changed.test\n"));
        QCOMPARE(shell.model.pane(), Pane::path);
    }

    // The first frame comes before the load: it shows nothing an empty file would give, and the
    // load's result shows once it ends.
    void firstFrameShowsNothingOfTheEmptyModel_data() {
        // Each row is a pane and the shownState entries that must appear once the load is done.
        QTest::addColumn<Pane>("pane");
        QTest::addColumn<QStringList>("loaded");
        // Two lines, both on and with no problems, give these figures, "2 lines" and two table
        // rows.
        QTest::newRow("Hosts File") << Pane::hosts
                                    << QStringList{"figure: 2 Lines on",
                                                   "figure: 0 Turned off",
                                                   "figure: 0 of 0 Profiles on",
                                                   "figure: 0 Problems",
                                                   "2 lines",
                                                   "rows: 2"};
        QTest::newRow("Profiles") << Pane::profiles << QStringList{"No profiles yet. Press New Profile."};
        QTest::newRow("Variables") << Pane::environment << QStringList{"box: (nothing)"};
        QTest::newRow("PATH") << Pane::path << QStringList{"rows: 1"};
        QTest::newRow("Backups") << Pane::backups
                                 << QStringList{"No copies yet.", "Nothing to undo since the last Apply."};
        QTest::newRow("Helper") << Pane::helper << QStringList{"On", "button: Turn Off Helper"};
    }

    // Builds the window by hand rather than through Harness, so the model has not loaded when the
    // window first shows.
    void firstFrameShowsNothingOfTheEmptyModel() {
        QFETCH(Pane, pane);
        QFETCH(QStringList, loaded);
        ModelFixture fixture;
        fixture.writeHosts(kHosts);
        fixture.serviceManagement->currentStatus = 1;
        AppModel& model = *fixture.model;
        // The pane is chosen before the window exists, so the first frame is of that page.
        model.setPane(pane);
        WindowRegistry registry;
        Updater updater;
        MainWindow window(model, registry, updater);
        // winId() creates the native window now, so windowHandle() is non-null for the event
        // filter below.
        window.winId();

        // Set inside the check from whether the model already holds hosts text at the first
        // expose.
        bool loadedFirst = true;
        QStringList firstFrame;
        AtFirstExpose atExpose(window.windowHandle(), [&] {
            loadedFirst = !model.hostsText().empty();
            firstFrame = shownState(window);
            saveScreenshot(&window, "main-window-first-frame-" + rawValue(pane));
        });
        window.show();
        QTRY_VERIFY(atExpose.seen);
        QVERIFY2(!loadedFirst, "the load came before the first frame");
        // Nothing an empty file, empty settings or an unknown helper would give.
        const QStringList emptyModel{"Fix before saving",
                                     "Worth a look",
                                     "Problems to look at",
                                     "0 lines",
                                     "No profiles yet. Press New Profile.",
                                     "Select a profile.",
                                     "No copies yet.",
                                     "Nothing to undo since the last Apply.",
                                     "Off",
                                     "On",
                                     "button: Turn On Helper",
                                     "button: Turn Off Helper"};
        // Any entry with one of these prefixes, or beginning "There's no ", counts as coming from
        // the model.
        const QRegularExpression fromTheModel("^(figure|badge|enabled|rows|checked|box): |^There's no ");
        for (const QString& shown : firstFrame) {
            QVERIFY2(!emptyModel.contains(shown) && !fromTheModel.match(shown).hasMatch(),
                     qPrintable(shown + " in the first frame: " + firstFrame.join(" | ")));
        }

        // Waits for the load, which comes after the first frame.
        QTRY_VERIFY(!model.hostsText().empty());
        // Widgets made for the result show on the next turn of the event loop.
        for (const QString& expected : loaded)
            QTRY_VERIFY2(shownState(window).contains(expected),
                         qPrintable(expected + " missing: " + shownState(window).join(" | ")));
        // The file has no problem, nothing is unsaved and the helper is on.
        const QRegularExpression notLoaded("^(badge|enabled): |^Fix before saving$|^Problems to look at$");
        for (const QString& shown : shownState(window))
            QVERIFY2(!notLoaded.match(shown).hasMatch(), qPrintable(shown + " after the load"));
    }

    // Saves one screenshot per pane. The notice is cleared first so no notice bar appears in them.
    void screenshotsOfEveryPage() {
        Harness shell;
        shell.model.setNotice(std::nullopt);
        shell.show();
        for (Pane pane : allPanes) {
            shell.model.setPane(pane);
            QCoreApplication::processEvents();
            saveScreenshot(shell.window.get(), "main-window-" + rawValue(pane));
        }
    }
};

int main(int argc, char** argv) {
    // A temporary home, removed when main returns. HOME and the cache directory are set before
    // QApplication exists, so the application and the model see only this directory.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QApplication app(argc, argv);
    ferrowind::installSymbolTheme();
    MainWindowTest test;
    // Runs every private slot of the test object in turn and returns the number of failures.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindow.moc"
