// The application's menus: items, shortcuts and enabling, and what each command does to the model.
#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ModelTestSupport.hpp"
#include "ferrowind/Symbols.hpp"
#include "shell/AboutPanel.hpp"
#include "shell/AppCommands.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {
// Every menu as "menu > item [shortcut]", dividers as "menu > -".
QStringList menuTable(QMenuBar* bar) {
    // One row per item, walking the bar's menus and then each menu's items in order, so the list
    // fixes both grouping and position.
    QStringList rows;
    for (QAction* menuAction : bar->actions()) {
        // Each top-level action of the bar is taken as a submenu holder.
        QMenu* menu = menuAction->menu();
        for (QAction* item : menu->actions()) {
            QString row = menu->title() + " > " + (item->isSeparator() ? "-" : item->text());
            if (!item->shortcut().isEmpty())
                row += " [" + item->shortcut().toString(QKeySequence::PortableText) + "]";
            rows << row;
        }
    }
    return rows;
}

// Returns the first item whose text matches exactly in any menu, or nullptr when no item matches.
QAction* findItem(QMenuBar* bar, const QString& text) {
    for (QAction* menuAction : bar->actions())
        for (QAction* item : menuAction->menu()->actions())
            if (item->text() == text) return item;
    return nullptr;
}

// An update framework without a feed: the command hands it the check at once.
class CountingFramework final : public UpdateFramework {
public:
    void start() override {}
    std::optional<QUrl> feedAddress() const override { return std::nullopt; }
    // Counts the checks handed over, so a test can see that the Check for Updates command reached
    // the framework.
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// Members are built in declaration order: the fixture before the model reference, and the registry
// and updater before AppCommands::of, then the window before the bar installed on it. Reordering
// them would read members that are not built yet.
struct Harness {
    ModelFixture fixture;
    AppModel& model = *fixture.model;
    WindowRegistry registry;
    std::shared_ptr<CountingFramework> framework = std::make_shared<CountingFramework>();
    Updater updater{Updater::Options{framework, {}, Updater::defaultProbeTimeout, std::nullopt, {}}};
    AppCommands& commands = AppCommands::of(model, registry, updater);
    QMainWindow window;
    QMenuBar* bar = commands.install(&window);

    Harness() {
        // The hosts text is written before load, so the model starts from two entries and shows no
        // unsaved changes.
        fixture.writeHosts("127.0.0.1 localhost\n127.0.0.1 one.test\n");
        // Status 1 maps to the helper being on, so hosts commands are not held back for a missing
        // helper.
        fixture.serviceManagement->currentStatus = 1;
        // Registers a factory for the help scene that gives a parentless top-level window, which
        // the Help command shows.
        registry.registerScene("help", [] { return new QWidget(nullptr, Qt::Window); });
        model.load();
    }
    HostEntry secondEntry() const { return *model.doc().lines.at(1).entry(); }
};
}  // namespace

class AppCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void menusHoldEveryItemInOrderWithItsShortcut() {
        Harness shell;
        const QStringList expected = {
            "Quillfern > About Quillfern",
            "Quillfern > Check for Updates…",
            "Quillfern > More Mac Apps…",
            "Quillfern > -",
            "Quillfern > Quit Quillfern [Ctrl+Q]",
            "File > New Hosts Entry… [Ctrl+N]",
            "File > New Variable… [Ctrl+Alt+N]",
            "File > Close Window [Ctrl+W]",
            "File > -",
            "File > Apply Hosts Changes [Ctrl+S]",
            "File > Apply Environment [Ctrl+Alt+S]",
            "Edit > Undo [Ctrl+Z]",
            "Edit > Redo [Ctrl+Shift+Z]",
            "Edit > -",
            "Edit > Cut [Ctrl+X]",
            "Edit > Copy [Ctrl+C]",
            "Edit > Paste [Ctrl+V]",
            "Edit > Delete",
            "Edit > Select All [Ctrl+A]",
            "Hosts > Reload from Disk [Ctrl+R]",
            "Hosts > Flush DNS Cache [Ctrl+Shift+F]",
            "Hosts > -",
            "Hosts > Restore Apple's Default…",
            "Go > Hosts File [Ctrl+1]",
            "Go > Profiles [Ctrl+2]",
            "Go > Variables [Ctrl+3]",
            "Go > PATH [Ctrl+4]",
            "Go > Backups [Ctrl+5]",
            "Go > Helper [Ctrl+6]",
            "Help > Quillfern Help [Ctrl+?]",
        };
        QCOMPARE(menuTable(shell.bar), expected);
        // The Go items are plain buttons: the current page carries no mark.
        for (QAction* go : shell.commands.goTo) QVERIFY(!go->isCheckable());
        // Installing again gives the same bar, not a second one.
        QCOMPARE(shell.commands.install(&shell.window), shell.bar);
        QCOMPARE(shell.window.findChildren<QMenuBar*>().size(), 1);
    }

    // Apply Hosts is enabled only when the window's hosts differ from disk; being busy and having
    // error findings have no effect on it either way.
    void applyHostsIsEnabledByUnsavedChangesAlone() {
        Harness shell;
        QAction* apply = shell.commands.applyHosts;
        QVERIFY(!apply->isEnabled());

        // A write under way does not enable it without changes.
        shell.model.setBusy(true);
        QVERIFY(!apply->isEnabled());
        shell.model.setBusy(false);

        shell.model.setEntryEnabled(shell.secondEntry().id, false, std::nullopt);
        QVERIFY(apply->isEnabled());
        // Neither a write under way nor error findings disable it.
        shell.model.setBusy(true);
        QVERIFY(apply->isEnabled());
        shell.model.setBusy(false);
        // The address field cannot be parsed, so saving this entry both adds an error finding and
        // counts as a change.
        EntryEditRequest broken{HostEntry(Uuid::random(), "not an address", {"x.test"}, "", true),
                                std::nullopt, true};
        shell.model.saveEntry(broken);
        QVERIFY(shell.model.errorCount() > 0);
        QVERIFY(apply->isEnabled());

        // Reverting brings back the text on disk, so no change is left and the item turns off
        // again.
        shell.model.revertHosts();
        QVERIFY(!apply->isEnabled());
        // A profile switched in the window alone counts as a change.
        shell.model.addProfile("Work", "briefcase");
        QVERIFY(apply->isEnabled());
    }

    // Apply Environment is enabled while the window's settings differ from the saved ones.
    // Applying makes the two equal, and toggling managePath once more brings a difference back.
    void applyEnvironmentFollowsSavedSettings() {
        Harness shell;
        QAction* apply = shell.commands.applyEnvironment;
        QVERIFY(!apply->isEnabled());
        EnvConfig changed = shell.model.envConfig();
        changed.managePath = !changed.managePath;
        shell.model.setEnvConfig(changed);
        QVERIFY(apply->isEnabled());
        apply->trigger();
        QCOMPARE(shell.model.envConfig(), shell.model.savedEnv());
        QVERIFY(!apply->isEnabled());
        changed.managePath = !changed.managePath;
        shell.model.setEnvConfig(changed);
        QVERIFY(apply->isEnabled());
    }

    void newItemsSwitchPageFirst() {
        Harness shell;
        shell.model.setPane(Pane::environment);
        // Starting from the environment page, New Hosts Entry must first switch to the hosts page
        // and then open a new editor that belongs to no profile.
        shell.commands.newHostsEntry->trigger();
        QCOMPARE(shell.model.pane(), Pane::hosts);
        QVERIFY(shell.model.entryEditor());
        QVERIFY(shell.model.entryEditor()->isNew);
        QVERIFY(!shell.model.entryEditor()->profileID);

        // New Variable does the same in the other direction, moving back to the environment page
        // before opening its editor.
        shell.commands.newVariable->trigger();
        QCOMPARE(shell.model.pane(), Pane::environment);
        QVERIFY(shell.model.variableEditor());
        QVERIFY(shell.model.variableEditor()->isNew);
    }

    void goItemsWriteOnlyAnotherPage() {
        Harness shell;
        QSignalSpy paneChanges(&shell.model, &AppModel::paneChanged);
        for (std::size_t i = 0; i < allPanes.size(); ++i) {
            // goTo is indexed like allPanes, so item i must show pane i.
            shell.commands.goTo[i]->trigger();
            QCOMPARE(shell.model.pane(), allPanes[i]);
        }
        QCOMPARE(paneChanges.size(), 5);  // the first page was already shown
        // Triggering the page that is already shown (the helper, after the loop) must emit no
        // paneChanged.
        shell.commands.goTo[5]->trigger();
        QCOMPARE(paneChanges.size(), 5);
    }

    void hostsCommandsReachTheModel() {
        Harness shell;
        // Restore only asks for the confirmation.
        shell.commands.restoreDefault->trigger();
        QVERIFY(shell.model.confirmRestoreDefault());
        // The applier saw no write, so the restore stopped at asking for confirmation.
        QVERIFY(shell.fixture.applier->writes().empty());

        // The file changes on disk behind the model; Reload must show the new text word for word.
        shell.fixture.writeHosts("127.0.0.1 localhost\n10.0.0.1 two.test\n");
        shell.commands.reload->trigger();
        QCOMPARE(shell.model.hostsText(), std::string("127.0.0.1 localhost\n10.0.0.1 two.test\n"));

        shell.commands.flushDNS->trigger();
        // The flush runs off the main thread, so the test waits with QTRY until it is counted and
        // the model is no longer busy.
        QTRY_COMPARE(shell.fixture.applier->flushes(), 1);
        QTRY_VERIFY(!shell.model.busy());

        shell.model.setEntryEnabled(shell.secondEntry().id, false, std::nullopt);
        shell.commands.applyHosts->trigger();
        QTRY_COMPARE(shell.fixture.applier->writes().size(), std::size_t(1));
        QVERIFY(shell.fixture.applier->writes().front().find("# 10.0.0.1") != std::string::npos);

        shell.commands.checkForUpdates->trigger();
        QCOMPARE(shell.framework->checks, 1);
    }

    void shortcutsWorkFromAnyWindowOfTheApplication() {
        Harness shell;
        QWidget other(nullptr, Qt::Window);
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Ctrl+5 is Go > Backups, sent to a window that has no menu of its own, which shows the
        // shortcut works across the whole application.
        QTest::keyClick(&other, Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(shell.model.pane(), Pane::backups);
        // Ctrl+Alt+N is New Variable; like the New Hosts Entry case, it switches page before
        // opening the editor.
        QTest::keyClick(&other, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(shell.model.pane(), Pane::environment);
        QVERIFY(shell.model.variableEditor());
    }

    void windowsWithoutMenuBarGetTheShortcutsAndCloseWindow() {
        Harness shell;
        QWidget window(nullptr, Qt::Window);
        new QVBoxLayout(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Coming to the front is enough.
        QVERIFY(window.actions().contains(shell.commands.applyHosts));
        QTest::keyClick(&window, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(shell.model.pane(), Pane::path);

        // A menu bar given later takes over: each key is bound once, and Close Window closes it.
        QMenuBar* bar = shell.commands.install(&window);
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(!window.actions().contains(shell.commands.applyHosts));
        int closeItems = 0;
        // Counts the Ctrl+W actions attached to some widget or menu; exactly one means Close
        // Window is not duplicated by the window's own actions.
        for (QAction* action : window.findChildren<QAction*>())
            closeItems += action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_W) &&
                          !action->associatedObjects().isEmpty();
        QCOMPARE(closeItems, 1);
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!window.isVisible());
    }

    void helpOpensOneWindowWithTheMenus() {
        Harness shell;
        QAction* help = findItem(shell.bar, "Quillfern Help");
        QVERIFY(help);
        help->trigger();
        // The registry keeps the help window by its scene name, and a second trigger must reuse
        // it, not build another.
        QWidget* window = shell.registry.window("help");
        QVERIFY(window && window->isVisible());
        help->trigger();
        QCOMPARE(shell.registry.window("help"), window);
        int helpWindows = 0;
        // Counting top-level widgets whose objectName is "help" relies on the help window being
        // named after its scene.
        for (QWidget* w : QApplication::topLevelWidgets()) helpWindows += w->objectName() == "help";
        QCOMPARE(helpWindows, 1);
        // The factory's window has no parent, so the test deletes it itself.
        delete window;
    }

    void editDeleteGoesToTheFocusedWidget() {
        Harness shell;
        QWidget window(nullptr, Qt::Window);
        auto* layout = new QVBoxLayout(&window);
        auto* table = new QTableView(&window);
        auto* field = new QLineEdit("abcdef", &window);
        layout->addWidget(table);
        layout->addWidget(field);
        int tableDeletes = 0;
        // A widget-scoped Delete action on the table stands in for a page's own delete command;
        // Edit > Delete should trigger it only while the table has focus.
        auto* tableDelete = new QAction("Delete", table);
        tableDelete->setShortcut(QKeySequence::Delete);
        tableDelete->setShortcutContext(Qt::WidgetShortcut);
        table->addAction(tableDelete);
        connect(tableDelete, &QAction::triggered, [&] { ++tableDeletes; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        table->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), table);
        shell.commands.deleteSelection->trigger();
        QCOMPARE(tableDeletes, 1);

        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Selecting from index 1 with length 2 covers "bc", so deleting it turns "abcdef" into
        // "adef"; the table's count staying 1 shows the field alone got the delete.
        field->setSelection(1, 2);
        shell.commands.deleteSelection->trigger();
        QCOMPARE(field->text(), QString("adef"));
        QCOMPARE(tableDeletes, 1);
    }

    void aboutPanelShowsThreeCreditLines() {
        AboutPanel* panel = showAboutPanel();
        QVERIFY(panel->isVisible());
        // The about panel is a single instance: a second call returns the same panel.
        QCOMPARE(showAboutPanel(), panel);
        const QStringList lines = AboutPanel::credits().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0],
                 QString("Your hosts file as rows with profiles you switch on and off, and environment "
                         "variables for apps and shells."));
        QCOMPARE(lines[1],
                 QString("Your hosts file and variables never leave this Mac. The only network requests "
                         "are update checks at " QUILLFERN_MAKER_SITE_HOST
                         ", and downloading the list of our other Mac apps from " QUILLFERN_MAKER_SITE_HOST
                         " when you open it (at most once a day; the same file for everyone)."));
        QCOMPARE(lines[2], QString("Support: " QUILLFERN_SUPPORT_EMAIL " · " QUILLFERN_MAKER_SITE_HOST
                                   "/mac/quillfern"));
        auto* shown = panel->findChild<QLabel*>("credits");
        QCOMPARE(shown->text(), AboutPanel::credits());
        QCOMPARE(panel->findChild<QLabel*>("name")->text(), QString("Quillfern"));
        // The version comes from setApplicationVersion in main, which is why it reads "1.0.0"
        // here.
        QCOMPARE(panel->findChild<QLabel*>("version")->text(), QString("Version 1.0.0"));
        QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
        QVERIFY(panel->grab().save(QUILLFERN_SCREENSHOT_DIR "/about.png"));
        panel->close();
    }

    void creditsWrapBetweenWordsNeverInsideAnAddress() {
        AboutPanel* panel = showAboutPanel();
        auto* shown = panel->findChild<QLabel*>("credits");
        // The label's text laid out at its width, as the label lays it out.
        QTextDocument document;
        document.setDefaultFont(shown->font());
        document.setDocumentMargin(0);
        if (shown->textFormat() == Qt::RichText)
            document.setHtml(shown->text());
        else
            document.setPlainText(shown->text());
        document.setTextWidth(shown->contentsRect().width());
        // Asking for the size forces the layout, so the blocks' line counts are filled in.
        document.size();  // lays it out
        QStringList lines;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i)
                lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
        }
        // The text has three hard lines, so more than three laid-out lines proves that wrapping
        // happened.
        QVERIFY(lines.size() > 3);  // it does wrap
        for (const QString& address : {QStringLiteral(QUILLFERN_SUPPORT_EMAIL),
                                       QStringLiteral(QUILLFERN_MAKER_SITE_HOST "/mac/quillfern")}) {
            // An address passes only if one laid-out line holds it whole, so a break inside it
            // fails with every line listed.
            bool whole = false;
            for (const QString& line : lines) whole |= line.contains(address);
            QVERIFY2(whole, qPrintable(address + " is cut in: " + lines.join(" | ")));
        }
        panel->close();
    }

    void closeWindowClosesTheAboutPanel() {
        // The harness is needed so the commands, and with them Ctrl+W, are installed while the
        // about panel is in front.
        Harness shell;
        AboutPanel* panel = showAboutPanel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!panel->isVisible());
        // A modal dialog keeps its own keys.
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        // Ctrl+W sent to a modal dialog must leave it open, because the dialog handles its own
        // keys.
        QTest::keyClick(&modal, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(modal.isVisible());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application name and version are set before any test runs, because the about panel reads
    // them when it builds.
    QApplication::setApplicationName("Quillfern");
    QApplication::setApplicationVersion("1.0.0");
    ferrowind::installSymbolTheme();
    AppCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppCommands.moc"
