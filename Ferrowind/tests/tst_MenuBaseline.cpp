// The Close Window item and the Help menu, in English.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#include "ferrowind/MainBundle.hpp"
#include "ferrowind/MenuBaseline.hpp"
#include "ferrowind/ModuleText.hpp"

using namespace ferrowind;

namespace {
// An application menu bar as the shell builds it, with standard Help items of its own.
struct Menus {
    // A bar with four File items and a Help menu; targets() passes the File menu, the item Close
    // Window is placed before, and the Help menu to the baseline.
    QMenuBar bar;
    QMenu* file = bar.addMenu("File");
    QAction* newEntry = file->addAction("New Hosts Entry…");
    QAction* newVariable = file->addAction("New Variable…");
    QAction* applyHosts = file->addAction("Apply Hosts Changes");
    QAction* applyEnv = file->addAction("Apply Environment");
    QMenu* help = bar.addMenu("Help");
    // The shell's own Search item lets tests see whether installing replaces the Help items or
    // keeps them.
    Menus() { help->addAction("Search"); }
    MenuTargets targets() { return {file, applyHosts, help}; }
};

class RefusingWindow : public QWidget {
protected:
    // Ignores every close event, so a close through the normal path leaves this window shown.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};
}  // namespace

// QDesktopServices::setUrlHandler invokes the handler's method by its name, so open has to be a
// slot.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class MenuBaselineTest : public QObject {
    Q_OBJECT
private slots:
    // LANGUAGE is Spanish, yet the module stays English because the app declares only en. Close
    // Window goes in before the Apply Hosts item, so File grows from 4 to 5 items with it at index
    // 2. Search is replaced by one help item titled from the app name.
    void applicationValuesInEnglish() {
        QCOMPARE(moduleLanguage(), QString("en"));
        Menus menus;
        int helpOpened = 0;
        auto installed = menuBaseline(menus.targets(), CloseWindowAction::standard(),
                                      MenuHelp("Quillfern", QKeySequence("Ctrl+?"), [&] { ++helpOpened; }));
        const auto file = menus.file->actions();
        QCOMPARE(file.size(), 5);
        QCOMPARE(file.at(2), installed.closeWindow);
        QCOMPARE(file.at(2)->text(), QString("Close Window"));
        QCOMPARE(file.at(2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        QCOMPARE(file.at(3), menus.applyHosts);

        const auto help = menus.help->actions();
        QCOMPARE(help.size(), 1);
        QCOMPARE(help.at(0)->text(), QString("Quillfern Help"));
        QCOMPARE(help.at(0)->shortcut(), QKeySequence("Ctrl+?"));
        help.at(0)->trigger();
        QCOMPARE(helpOpened, 1);
    }

    // A second install replaces the first one's items: there is still one Close Window and one
    // help item.
    void installingAgainReplacesTheItems() {
        Menus menus;
        MenuBaseline baseline(CloseWindowAction::standard(), MenuHelp("Quillfern", std::nullopt, [] {}));
        baseline.install(menus.targets());
        baseline.install(menus.targets());
        int closeItems = 0;
        for (QAction* a : menus.file->actions()) closeItems += a->text() == "Close Window";
        QCOMPARE(closeItems, 1);
        QCOMPARE(menus.help->actions().size(), 1);
    }

    void withoutSaveGroupCloseWindowGoesLast() {
        Menus menus;
        // With no item to insert before and no help menu, Close Window is appended at the end of
        // File.
        auto installed =
            menuBaseline({menus.file, nullptr, nullptr}, CloseWindowAction::standard(), std::nullopt);
        QCOMPARE(menus.file->actions().last(), installed.closeWindow);
    }

    void extraHelpItemsFollowTheHelpItemAndAreBuiltOnce() {
        Menus menus;
        int builds = 0;
        int chosen = 0;
        // The extra-items builder runs once across two installs. Its items follow the help item in
        // order, and a help given no shortcut gets an empty one.
        MenuBaseline baseline(CloseWindowAction::standard(), MenuHelp("Quillfern", std::nullopt, [] {}), [&] {
            ++builds;
            return QList<MenuCommand>{{"Release Notes", std::nullopt, [&] { ++chosen; }},
                                      {"Send Feedback", QKeySequence("Ctrl+Shift+F"), [] {}}};
        });
        baseline.install(menus.targets());
        baseline.install(menus.targets());
        QCOMPARE(builds, 1);
        const auto help = menus.help->actions();
        QCOMPARE(help.size(), 3);
        QCOMPARE(help.at(0)->text(), QString("Quillfern Help"));
        QVERIFY(help.at(0)->shortcut().isEmpty());
        QCOMPARE(help.at(1)->text(), QString("Release Notes"));
        QCOMPARE(help.at(2)->shortcut(), QKeySequence("Ctrl+Shift+F"));
        help.at(1)->trigger();
        QCOMPARE(chosen, 1);
    }

    void withoutHelpTheHelpMenuIsUnchanged() {
        Menus menus;
        MenuBaseline baseline(CloseWindowAction::standard(), MenuHelp("Quillfern", std::nullopt, [] {}), [] {
            return QList<MenuCommand>{{"Release Notes", std::nullopt, [] {}}};
        });
        // Clearing help after construction leaves the Help menu untouched: Search remains, the
        // extra items are not added and installed.help is null.
        baseline.help.reset();
        auto installed = baseline.install(menus.targets());
        QVERIFY(installed.closeWindow);
        QVERIFY(!installed.help);
        QCOMPARE(menus.help->actions().size(), 1);
        QCOMPARE(menus.help->actions().at(0)->text(), QString("Search"));
    }

    void helpFromUrlHasNoShortcutAndOpensTheUrl() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        const QUrl url("https://corvanel.example/quillfern/help");
        MenuHelp help("Quillfern", url);
        QVERIFY(!help.shortcut);
        Menus menus;
        auto installed = menuBaseline(menus.targets(), CloseWindowAction::standard(), help);
        QVERIFY(installed.help->shortcut().isEmpty());
        installed.help->trigger();
        // Removed before the assertion, since a failing QCOMPARE returns at once and would leave
        // the handler registered.
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened, QList<QUrl>{url});
    }

    void closeWindowClosesTheKeyWindowThroughItsNormalPath() {
        Menus menus;
        // The standard command closes the key window through its normal close path. With no key
        // window it does nothing, and a window whose handler refuses stays open.
        auto installed = menuBaseline(menus.targets(), CloseWindowAction::standard(), std::nullopt);

        QApplication::setActiveWindow(nullptr);
        installed.closeWindow->trigger();  // no key window: nothing happens

        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        installed.closeWindow->trigger();
        QVERIFY(!window.isVisible());

        RefusingWindow stubborn;
        stubborn.show();
        stubborn.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stubborn));
        installed.closeWindow->trigger();
        QVERIFY(stubborn.isVisible());
    }
};

// A custom main replaces QTEST_MAIN so the environment and the main bundle are set before
// QApplication exists and before any test reads the module language.
int main(int argc, char** argv) {
    // An application that offers only English: its module texts stay English whatever the user reads.
    qputenv("LANGUAGE", "es_ES");
    MainBundle::set({QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en")}, true});
    QApplication app(argc, argv);
    MenuBaselineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MenuBaseline.moc"
