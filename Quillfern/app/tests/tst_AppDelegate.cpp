// The delegate's close check on a fake window server: which closes hand activation on, to whom,
// and when the application quits instead.
#include <QtTest>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QWidget>
#include <map>

#include "AppDelegate.hpp"

using namespace quillfern;

namespace {

// Stands for this process's pid; windows owned by it must be skipped.
constexpr qint64 ownPID = 100;

// Serves scripted replies and records each activation instead of talking to a real display.
class FakeWindowServer final : public WindowServer {
public:
    // nullopt models a window server that gives no list at all.
    std::optional<std::vector<ServerWindow>> list;
    // A pid missing from the map models an ended process, and false models a non-regular
    // application.
    std::map<qint64, bool> running;  // pid -> regular
    std::vector<RunningApplication> activated;

    std::optional<std::vector<ServerWindow>> windowList() override { return list; }
    // The fake returns window 0; the tests expect the delegate's result to carry the window it
    // actually found.
    std::optional<RunningApplication> runningApplication(qint64 pid) override {
        const auto found = running.find(pid);
        if (found == running.end()) return std::nullopt;
        return RunningApplication{pid, found->second, 0};
    }
    // Records activations in call order, so tests can count them and read their pid and window.
    void activate(const RunningApplication& application) override { activated.push_back(application); }
};

// A window that refuses to close, as a window with unsaved edits might.
class StubbornWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Builds a delegate whose windows, activity, tray, update start and quit all come from these
// fields, so each test flips one and watches the counters.
struct Setup {
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    QList<QWidget*> windows;
    bool active = true;
    bool tray = true;
    int quits = 0;
    int updateStarts = 0;
    std::unique_ptr<AppDelegate> delegate;

    explicit Setup(bool realWindows = false) {
        // By default one regular window 7 of pid 200 is on layer 0, so any hand-off goes to pid
        // 200, window 7.
        server->list = std::vector<ServerWindow>{{7, 0, 200}};
        server->running = {{200, true}};
        AppDelegate::Environment environment;
        environment.windowServer = server;
        // With realWindows the delegate sees the application's real top-level widgets; otherwise
        // it sees only the hand-picked list.
        environment.windows = [this, realWindows] {
            return realWindows ? QApplication::topLevelWidgets() : windows;
        };
        environment.isActive = [this] { return active; };
        environment.hasTray = [this] { return tray; };
        environment.startUpdates = [this] { ++updateStarts; };
        environment.quit = [this] { ++quits; };
        environment.ownPID = ownPID;
        delegate = std::make_unique<AppDelegate>(std::move(environment));
    }
};

ServerWindow window(quint32 id, std::optional<qint64> layer, std::optional<qint64> pid) {
    return ServerWindow{id, layer, pid};
}

}  // namespace

// Lets QTest data columns and QFETCH carry the vector type.
Q_DECLARE_METATYPE(std::vector<ServerWindow>)

class AppDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void frontmostOtherRegularApp_data() {
        QTest::addColumn<std::vector<ServerWindow>>("list");
        // Zero stands for no result, matching the comparison in the test below.
        QTest::addColumn<quint32>("expected");  // 0: none
        QTest::newRow("first qualifying window wins")
            << std::vector{window(1, 0, 200), window(2, 0, 300)} << quint32(1);
        QTest::newRow("own windows are skipped")
            << std::vector{window(1, 0, ownPID), window(2, 0, 200)} << quint32(2);
        // Only layer 0 counts: layers 25 and −1 are both skipped.
        QTest::newRow("other layers are skipped")
            << std::vector{window(1, 25, 200), window(2, -1, 200), window(3, 0, 300)} << quint32(3);
        // Pid 400 runs but is mapped to false (not regular) in the test.
        QTest::newRow("accessory application skipped")
            << std::vector{window(1, 0, 400), window(2, 0, 300)} << quint32(2);
        // Pid 999 is not in the running map, so it counts as ended.
        QTest::newRow("ended process skipped")
            << std::vector{window(1, 0, 999), window(2, 0, 200)} << quint32(2);
        QTest::newRow("missing values skipped")
            << std::vector{window(1, std::nullopt, 200), window(2, 0, std::nullopt), window(3, 0, 300)}
            << quint32(3);
        // The low 32 bits of 2³² + 200 equal 200, a regular pid, so the row checks that the value
        // is not truncated into a match.
        QTest::newRow("pid beyond 32 bits skipped")
            << std::vector{window(1, 0, (qint64(1) << 32) + 200), window(2, 0, 300)} << quint32(2);
        QTest::newRow("only own windows") << std::vector{window(1, 0, ownPID)} << quint32(0);
        QTest::newRow("empty list") << std::vector<ServerWindow>{} << quint32(0);
    }

    void frontmostOtherRegularApp() {
        QFETCH(std::vector<ServerWindow>, list);
        QFETCH(quint32, expected);
        Setup setup;
        setup.server->list = list;
        // 200 and 300 are regular, 400 runs but is not regular, and any other pid counts as ended.
        setup.server->running = {{200, true}, {300, true}, {400, false}};
        const auto found = setup.delegate->frontmostOtherRegularApp();
        QCOMPARE(found ? found->window : 0u, expected);
        if (found) QVERIFY(found->regular);
    }

    void noListFromTheServerFindsNone() {
        Setup setup;
        setup.server->list = std::nullopt;
        // With no list there is nothing to hand activation to, so no activation may follow.
        QVERIFY(!setup.delegate->frontmostOtherRegularApp());
        setup.delegate->handOffFocusIfNoWindowLeft();
        QVERIFY(setup.server->activated.empty());
    }

    void onlyOrdinaryVisibleWindowsCount() {
        QWidget main;
        main.show();
        QDialog about;
        about.show();
        QWidget popup(nullptr, Qt::Popup);
        popup.show();
        QWidget tool(nullptr, Qt::Tool);
        tool.show();
        QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        onTop.show();
        QWidget hidden;

        QVERIFY(AppDelegate::isOrdinaryWindow(main));
        for (QWidget* w : {static_cast<QWidget*>(&about), &popup, &tool, &onTop, &hidden})
            QVERIFY(!AppDelegate::isOrdinaryWindow(*w));

        Setup setup;
        setup.windows = {&main, &about, &popup};
        // The main window is still visible and ordinary, so nothing is activated.
        setup.delegate->handOffFocusIfNoWindowLeft();
        QVERIFY(setup.server->activated.empty());

        // With the main window gone, the dialog and the tray's pop-up do not hold activation.
        main.hide();
        setup.delegate->handOffFocusIfNoWindowLeft();
        QCOMPARE(setup.server->activated.size(), size_t(1));
        QCOMPARE(setup.server->activated[0].pid, qint64(200));
        QCOMPARE(setup.server->activated[0].window, quint32(7));
    }

    void nothingHappensWhileInactive() {
        Setup setup;
        setup.active = false;
        // An inactive application neither hands activation on nor quits.
        setup.delegate->handOffFocusIfNoWindowLeft();
        QVERIFY(setup.server->activated.empty());
        QCOMPARE(setup.quits, 0);
    }

    void withoutATrayTheLastCloseQuits() {
        Setup setup;
        setup.tray = false;
        // Without a tray, closing the last window quits the application instead of handing
        // activation on.
        setup.delegate->handOffFocusIfNoWindowLeft();
        QCOMPARE(setup.quits, 1);
        QVERIFY(setup.server->activated.empty());
    }

    // The check runs after the close, when the closed window no longer counts.
    void closingTheLastWindowHandsOffOnALaterTurn() {
        // Uses the real top-level widgets, because the check must see the close itself.
        Setup setup(true);
        setup.delegate->didFinishLaunching();
        // Launching starts the update check exactly once.
        QCOMPARE(setup.updateStarts, 1);

        auto* main = new QWidget;
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->show();
        QWidget help;
        help.show();
        QSignalSpy checks(setup.delegate.get(), &AppDelegate::closeCheckDone);

        main->close();
        // closeCheckDone marks the end of the delayed check; waiting on it keeps the test from
        // asserting too early.
        QVERIFY(checks.wait(2000));
        QVERIFY(setup.server->activated.empty());  // the help window stays

        help.close();
        QVERIFY(checks.wait(2000));
        // The help window was the last ordinary window, so exactly one hand-off follows.
        QCOMPARE(setup.server->activated.size(), size_t(1));
    }

    void aRefusedCloseKeepsActivation() {
        Setup setup(true);
        setup.delegate->didFinishLaunching();
        StubbornWindow window;
        window.show();
        QSignalSpy checks(setup.delegate.get(), &AppDelegate::closeCheckDone);
        window.close();
        QVERIFY(checks.wait(2000));
        // The close was refused, so the window stays visible and keeps activation even though the
        // check still ran.
        QVERIFY(window.isVisible());
        QVERIFY(setup.server->activated.empty());
    }
};

// QTEST_MAIN provides the QApplication that the widgets and topLevelWidgets need.
QTEST_MAIN(AppDelegateTest)
#include "tst_AppDelegate.moc"
