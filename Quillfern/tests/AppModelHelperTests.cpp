// Turning the helper on and off: the model's notices, the status read back, and when the approval
// settings open; first over a service management whose answers the test sets, then over the
// platform's systemd service management answered by FakeRunner.
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "ModelTestSupport.hpp"
#include "quillfern/HelperInfo.hpp"

namespace quillfern {
// QTest prints a QCOMPARE mismatch through a toString overload found in the value's namespace, and
// frees the string it gets back with delete[], which is why qstrdup is used. The array is indexed
// by the state's integer value, so the four names must stay in the enumerators' order.
char* toString(HelperState state) {
    const char* names[] = {"off", "on", "needsApproval", "notFound"};
    return qstrdup(names[static_cast<int>(state)]);
}
}  // namespace quillfern

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// The expected error notice when turning the helper on fails: %1 is filled through arg with the
// reason that service management gave. Notices are compared whole, so the wording here must match
// the model's exactly.
const QString approvalText =
    "macOS needs your OK: switch Quillfern on in System Settings \u203A General \u203A Login Items & "
    "Extensions, "
    "then come back. (%1)";
// The expected success notice after turning the helper off; several tests compare against it.
const QString offText = "Quillfern Helper is off. Quillfern can still read and check the hosts file.";

// Spins the event loop in 10 ms slices for up to 10 seconds instead of blocking on the future, so
// any work the model queues back to the main thread can still run. It returns false only when the
// future is still unfinished at the time limit, and QVERIFY then fails.
bool finished(const QFuture<void>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isFinished();
}

// Service management whose register and unregister wait, like the authorisation prompt, until
// the test answers.
class PromptingServiceManagement final : public HelperServiceManagement {
public:
    // The test waits on asking to learn that the call has reached the prompt. The prompt then
    // blocks on answered until the test releases it, which stands in for the user answering.
    QSemaphore asking;
    QSemaphore answered;
    // These are atomics because the worker thread running the call and the test's main thread both
    // read and write them. The test sets currentStatus before releasing answered, so the model's
    // status read after the call sees the new value.
    std::atomic<long> currentStatus{0};
    std::atomic<int> settingsOpened{0};
    // callThread records where register or unregister ran, and the test expects it not to be the
    // main thread. settingsThread stays null unless the settings are opened.
    std::atomic<QThread*> callThread{nullptr};
    std::atomic<QThread*> settingsThread{nullptr};

    long status() override { return currentStatus; }
    void registerDaemon() override { prompt(); }
    void unregisterDaemon() override { prompt(); }
    void openLoginItemsSettings() override {
        ++settingsOpened;
        settingsThread = QThread::currentThread();
    }

private:
    // The thread is recorded before asking is released, so once the test's tryAcquire succeeds,
    // callThread is already set.
    void prompt() {
        callThread = QThread::currentThread();
        asking.release();
        answered.acquire();
    }
};

// The platform's service management over FakeRunner, with systemd "running" in a temporary folder
// and this process not root (every change goes through the prompt).
struct SystemdFixture {
    // Members are initialised in declaration order, so dir must stay above systemdFolder, whose
    // initialiser reads dir.path(). Whether that folder exists is what the service management sees
    // as systemd running.
    QTemporaryDir dir;
    std::filesystem::path systemdFolder = std::filesystem::path(dir.path().toStdString()) / "systemd";
    // One runner serves both the service management and the model; tests set its answers and read
    // back its recorded calls.
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::unique_ptr<AppModel> model;

    // isPrivileged always returning false sends every change through pkexec. The app paths are
    // rooted in the same temporary folder, so nothing outside it is touched.
    explicit SystemdFixture(bool systemdRuns = true) {
        if (systemdRuns) std::filesystem::create_directories(systemdFolder);
        servicemanagement::DaemonService::Options options;
        options.systemdFolder = systemdFolder;
        options.isPrivileged = [] { return false; };
        AppModel::Services services;
        services.paths = QuillfernPaths(std::filesystem::path(dir.path().toStdString()));
        services.runner = runner;
        services.serviceManagement = HelperServiceManagement::system(runner, options);
        model = std::make_unique<AppModel>(std::move(services));
    }
    // Answers every "systemctl show" call, which is the status read, with the two properties that
    // the service management parses.
    void unitState(const std::string& load, const std::string& file) {
        runner->setAnswer("systemctl show", {0, "LoadState=" + load + "\nUnitFileState=" + file + "\n"});
    }
    // The prompt's outcome: pkexec's status and what systemctl printed.
    void prompt(int status, const std::string& output = "") { runner->setAnswer("pkexec", {status, output}); }
};

}  // namespace

class AppModelHelperTests : public QObject {
    Q_OBJECT

private slots:
    // statusAfter is the raw status that the fake returns after the call. The rows pair 1 with on,
    // 2 with needsApproval and 3 with notFound. The settings open exactly when the result is
    // needsApproval, whether or not registration succeeded.
    void turnOn_data() {
        QTest::addColumn<bool>("registers");
        QTest::addColumn<long>("statusAfter");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("opensSettings");

        QTest::newRow("registered and enabled") << true << 1L << int(HelperState::on) << false;
        QTest::newRow("registered but needs approval")
            << true << 2L << int(HelperState::needsApproval) << true;
        QTest::newRow("refused, needs approval") << false << 2L << int(HelperState::needsApproval) << true;
        QTest::newRow("refused, not found") << false << 3L << int(HelperState::notFound) << false;
    }

    void turnOn() {
        QFETCH(bool, registers);
        QFETCH(long, statusAfter);
        QFETCH(int, state);
        QFETCH(bool, opensSettings);

        ModelFixture f;
        AppModel& m = *f.model;
        f.serviceManagement->statusAfterCall = statusAfter;
        // The failure reason becomes the %1 of approvalText, even in the notFound row.
        if (!registers) f.serviceManagement->registerFailure = "The operation couldn't be completed.";

        QVERIFY(finished(m.turnHelperOn()));
        // Registration is attempted exactly once, even when it is refused.
        QCOMPARE(f.serviceManagement->registrations.load(), 1);
        QCOMPARE(m.notice(), registers
                                 ? Notice::success("Quillfern Helper is on.")
                                 : Notice::error(approvalText.arg("The operation couldn't be completed.")));
        QCOMPARE(m.helperState(), HelperState(state));
        QCOMPARE(f.serviceManagement->settingsOpened.load(), opensSettings ? 1 : 0);
    }

    void turnOff_data() {
        QTest::addColumn<bool>("unregisters");
        QTest::addColumn<long>("statusAfter");
        QTest::addColumn<int>("state");

        // The rows use 0 for off, 1 for on and 3 for notFound. The refused rows check that the
        // state comes from the status read after the call, not from the outcome.
        QTest::newRow("unregistered") << true << 0L << int(HelperState::off);
        QTest::newRow("refused, still on") << false << 1L << int(HelperState::on);
        QTest::newRow("refused, now not found") << false << 3L << int(HelperState::notFound);
    }

    void turnOff() {
        QFETCH(bool, unregisters);
        QFETCH(long, statusAfter);
        QFETCH(int, state);

        ModelFixture f;
        AppModel& m = *f.model;
        // Start from on: set status 1 and refresh so the model's state is on before the call.
        // statusAfterCall then decides what is read afterwards.
        f.serviceManagement->currentStatus = 1;
        m.refreshHelperState();
        f.serviceManagement->statusAfterCall = statusAfter;
        if (!unregisters) f.serviceManagement->unregisterFailure = "Operation not permitted";

        const QFuture<void> done = m.turnHelperOff();
        QVERIFY(finished(done));
        QCOMPARE(f.serviceManagement->unregistrations.load(), 1);
        // Unlike turning on, a refused turn-off is reported with its own prefix rather than the
        // approval text.
        QCOMPARE(m.notice(), unregisters
                                 ? Notice::success(offText)
                                 : Notice::error("Couldn't turn the helper off: Operation not permitted"));
        QCOMPARE(m.helperState(), HelperState(state));
        // Turning off never opens the approval settings, not even when it is refused.
        QCOMPARE(f.serviceManagement->settingsOpened.load(), 0);
    }

    // Both calls wait for the authorisation prompt off the main thread: the window keeps drawing,
    // and the notice and state arrive back on the main thread.
    void turningOnAndOffLeaveTheMainThreadFree_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void turningOnAndOffLeaveTheMainThreadFree() {
        QFETCH(bool, on);
        ModelFixture f;
        // A model of its own is built around the prompting fake. f supplies only the temporary
        // paths.
        auto prompt = std::make_shared<PromptingServiceManagement>();
        AppModel::Services services;
        services.paths = f.paths;
        services.serviceManagement = prompt;
        AppModel m(std::move(services));
        QSignalSpy notices(&m, &AppModel::noticeChanged);

        const QFuture<void> done = on ? m.turnHelperOn() : m.turnHelperOff();
        // Waits up to 5 seconds for the call to block in the prompt.
        QVERIFY(prompt->asking.tryAcquire(1, 5000));
        // The prompt is open: the event loop runs and nothing has been decided yet.
        QTimer tick;
        int ticks = 0;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        // A 1 ms timer that ticks at least three times, while QTRY_VERIFY spins the loop, proves
        // the main event loop keeps running during the prompt.
        tick.start(1);
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(!done.isFinished());
        QCOMPARE(notices.count(), 0);
        QVERIFY(prompt->callThread != QThread::currentThread());

        // Status 2 after turning on gives needsApproval with a success notice and opens the
        // settings. Status 0 after turning off gives off.
        prompt->currentStatus = on ? 2 : 0;
        prompt->answered.release();
        QVERIFY(finished(done));
        QCOMPARE(m.notice()->text, on ? QString("Quillfern Helper is on.") : offText);
        QCOMPARE(m.helperState(), on ? HelperState::needsApproval : HelperState::off);
        QCOMPARE(prompt->settingsOpened.load(), on ? 1 : 0);
        // The settings open on the main thread. In the off row they never open, so the thread
        // stays null.
        QCOMPARE(prompt->settingsThread.load(), on ? QThread::currentThread() : nullptr);
    }

    void loginItemsSettings() {
        ModelFixture f;
        f.model->openLoginItemsSettings();
        QCOMPARE(f.serviceManagement->settingsOpened.load(), 1);
        // Opening the settings directly leaves the notice empty.
        QCOMPARE(f.model->notice(), std::nullopt);
    }

    void systemdRegistration() {
        // One model and runner are used across every step. Each setAnswer replaces the earlier
        // answer for the same command.
        SystemdFixture s;
        AppModel& m = *s.model;
        const std::string socketUnit = "com.vandrel.Quillfern.helper.socket";

        // The prompt is dismissed: the unit stays off and counts as waiting for approval.
        s.prompt(126);
        s.unitState("loaded", "disabled");
        QVERIFY(finished(m.turnHelperOn()));
        // Exit status 126 from pkexec is reported with the dismissal reason. The unit still
        // answers disabled, so it counts as needing approval.
        QCOMPARE(m.notice(), Notice::error(approvalText.arg("Authorization was refused or dismissed.")));
        QCOMPARE(m.helperState(), HelperState::needsApproval);

        // Approved: enabled and started.
        s.prompt(0);
        s.unitState("loaded", "enabled");
        QVERIFY(finished(m.turnHelperOn()));
        QCOMPARE(m.notice(), Notice::success("Quillfern Helper is on."));
        QCOMPARE(m.helperState(), HelperState::on);
        const auto calls = s.runner->calls();
        // The enable runs through pkexec with the absolute systemctl path; --now makes systemctl
        // start the socket unit as well as enable it. The test expects it to be the next-to-last
        // recorded call.
        QCOMPARE(calls[calls.size() - 2],
                 (std::vector<std::string>{"pkexec", "/usr/bin/systemctl", "enable", "--now", socketUnit}));

        // systemctl refuses to turn it off: the reason, and the state systemd still reports.
        s.prompt(1, "Failed to disable unit: Access denied\n");
        QVERIFY(finished(m.turnHelperOff()));
        // The trailing newline of systemctl's output is dropped, and the message names the
        // subcommand and its exit status.
        QCOMPARE(m.notice(), Notice::error("Couldn't turn the helper off: systemctl disable exited 1: Failed "
                                           "to disable unit: Access denied"));
        // unitState still answers enabled from the previous step, so the state stays on.
        QCOMPARE(m.helperState(), HelperState::on);

        s.prompt(0);
        s.unitState("loaded", "disabled");
        QVERIFY(finished(m.turnHelperOff()));
        QCOMPARE(m.notice(), Notice::success(offText));
        QCOMPARE(m.helperState(), HelperState::off);
    }

    void withoutSystemd() {
        SystemdFixture s(false);
        AppModel& m = *s.model;
        QVERIFY(finished(m.turnHelperOn()));
        // The systemd reason fills the approval text, yet the state is notFound rather than
        // needsApproval.
        QCOMPARE(m.notice(), Notice::error(approvalText.arg(
                                 "systemd isn't running on this machine, so the helper can't be turned "
                                 "on or off through service management.")));
        QCOMPARE(m.helperState(), HelperState::notFound);
        // The missing systemd folder is detected before any command is run.
        QVERIFY(s.runner->calls().empty());
    }
};

QTEST_GUILESS_MAIN(AppModelHelperTests)
#include "AppModelHelperTests.moc"
