// The hosts write pipeline's own rules: the unchanged-text road, the safety and helper checks,
// `busy`, one write or flush at a time, and failures. The real daemon's road is in
// AppModelHelperEndToEndTests.
#include <QSignalSpy>
#include <QtTest>
#include <condition_variable>

#include "ModelTestSupport.hpp"
#include "quillfern/HostsCheck.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// The hosts text every write fixture starts with; tests compare the file against it to show
// nothing was written.
const std::string original = "127.0.0.1\tlocalhost\n";

// Writes the text into the hosts file as the helper would; holds every call until opened when
// told to.
class FileApplier final : public HostsApplier {
public:
    // Writes the hosts text straight to the fixture's file, so tests can read the result back from
    // disk.
    explicit FileApplier(std::filesystem::path hostsFile) : hostsFile(std::move(hostsFile)) {}

    // Waits at the gate first, then records the text and writes the file under the lock, so tests
    // can see each write in order.
    void write(const std::string& text) override {
        waitForGate();
        std::lock_guard guard(lock);
        writes.push_back(text);
        writeText(hostsFile, text);
    }
    // Counts the flush before any set failure is thrown, so failed flushes also appear in flushes.
    void flush() override {
        waitForGate();
        std::lock_guard guard(lock);
        ++flushes;
        if (flushFailure) throw HostsApplyError(*flushFailure);
    }

    // Later write and flush calls block until open() is called. Nothing needs waking here, because
    // no call is waiting while the gate is open.
    void close() {
        std::lock_guard guard(lock);
        gateOpen = false;
    }
    // Sets the flag under the lock and notifies after releasing it, waking every call blocked at
    // the gate.
    void open() {
        {
            std::lock_guard guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
    }

    // Guards the recorded writes, the flush count and the gate flag. The condition variable also
    // waits on this mutex.
    std::mutex lock;
    std::vector<std::string> writes;
    int flushes = 0;
    std::optional<std::string> flushFailure;

private:
    // The predicate form of wait handles spurious wakeups, and it returns at once while the gate
    // is open.
    void waitForGate() {
        std::unique_lock guard(lock);
        opened.wait(guard, [&] { return gateOpen; });
    }

    std::filesystem::path hostsFile;
    std::condition_variable opened;
    // Open from the start, so calls pass straight through unless a test closes the gate.
    bool gateOpen = true;
};

struct WriteFixture : ModelFixture {
    // The base ModelFixture is built first, so paths.hostsFile is already set when this member is
    // initialised.
    std::shared_ptr<FileApplier> files = std::make_shared<FileApplier>(paths.hostsFile);

    WriteFixture() {
        // The starting text goes into the file first, then the applier is swapped in before load.
        // This way the model reads the original text and any later write goes through the
        // FileApplier.
        writeHosts(original);
        serviceManagement->currentStatus = 1;
        model->setApplier(files);
        model->load();
    }
};

// Waits (running the event loop) for a pipeline's future.
bool finished(const QFuture<void>& future) {
    // Polls the event loop in 10 ms slices for up to 10 seconds, so work the pipeline posts back
    // to this thread can run. It returns false if the future has not finished by then.
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isFinished();
}

// A profile holding a single enabled entry with a fresh id, for the given address and host.
HostsProfile profile(const std::string& name, bool enabled, const std::string& address,
                     const std::string& host) {
    return HostsProfile{
        Uuid::random(), name, "briefcase", enabled, {HostEntry{Uuid::random(), address, {host}, "", true}}};
}

}  // namespace

class AppModelWriteTests : public QObject {
    Q_OBJECT

private slots:
    // Adding a profile changes the profiles but not the hosts text. The test expects an already
    // finished future, no busy signal, no applier write, and the profiles saved to disk.
    void unchangedTextOnlySavesTheProfiles() {
        WriteFixture f;
        AppModel& m = *f.model;
        m.addProfile("Staging", "server.rack");
        f.serviceManagement->currentStatus = 0;  // not needed on this road
        QSignalSpy busy(&m, &AppModel::busyChanged);

        const QFuture<void> done = m.applyHosts();
        QVERIFY(done.isFinished());
        QCOMPARE(m.notice(), Notice::success("Saved the profiles (the hosts file didn't need to change)."));
        QCOMPARE(busy.count(), 0);
        QVERIFY(f.files->writes.empty());
        // A fresh HostsService reads the profiles from disk, which shows they were really written
        // and not just kept in memory.
        QCOMPARE(HostsService(f.paths, f.files).savedProfiles(), m.profiles());
        QCOMPARE(m.savedProfiles(), m.profiles());
        QVERIFY(!m.hasUnsavedChanges());
        QCOMPARE(m.pane(), Pane::profiles);  // from addProfile; the helper page was never shown
    }

    void unchangedTextWithProfilesThatCantBeSaved() {
        WriteFixture f;
        AppModel& m = *f.model;
        m.addProfile("Staging", "server.rack");
        // Creating a directory under the profiles file's path makes that path a directory, so
        // saving the profiles there fails.
        std::filesystem::create_directories(f.paths.profilesFile() / "in-the-way");
        const auto saved = m.savedProfiles();

        (void)m.applyHosts();
        QVERIFY(m.notice() && m.notice()->isError);
        QVERIFY(m.notice()->text.startsWith("Couldn't save the profiles: "));
        // After the failure the saved copy stays as it was and the edit still counts as unsaved.
        QCOMPARE(m.savedProfiles(), saved);
        QVERIFY(m.hasUnsavedChanges());
    }

    // Puts the size rule before the helper check: text at the limit gets through to the helper,
    // and one byte more is stopped first.
    void sizeLimitIsCheckedBeforeTheHelper() {
        WriteFixture f;
        AppModel& m = *f.model;
        f.serviceManagement->currentStatus = 0;

        // Exactly the limit passes the size rule (and so reaches the helper check).
        std::string text = original;
        // Filler lines are 1024 bytes each: '#', 1022 'x' and a newline. With a limit of 2048, the
        // 20-byte original grows to 1044; a second filler would pass the limit, so the last line
        // adds 1004 bytes ('#', 1002 'y', newline).
        const std::string filler = "#" + std::string(1022, 'x') + "\n";
        while (text.size() + filler.size() <= HostsCheck::writeLimit) text += filler;
        text += "#" + std::string(HostsCheck::writeLimit - text.size() - 2, 'y') + "\n";
        QCOMPARE(text.size(), HostsCheck::writeLimit);
        (void)m.writeHosts(text, {}, "done", false);
        QCOMPARE(m.pane(), Pane::helper);

        m.setPane(Pane::hosts);
        // One byte over the limit: the notice must be exactly what HostsCheck::writeProblem
        // reports, and the pane stays on hosts.
        const std::string over = text + "#";
        (void)m.writeHosts(over, {}, "done", false);
        QCOMPARE(
            m.notice(),
            Notice::error(QString::fromStdString(*HostsCheck::writeProblem(over, HostsCheck::writeLimit))));
        QCOMPARE(m.pane(), Pane::hosts);
        QVERIFY(f.files->writes.empty());
    }

    // With the helper unavailable, both applyHosts and flushDNS are expected to finish at once and
    // call the activation callback once each. Nothing is flushed and the file keeps its original
    // text.
    void helperOffShowsTheHelperPage() {
        WriteFixture f;
        AppModel& m = *f.model;
        int activations = 0;
        m.setActivateApplication([&] { ++activations; });
        f.serviceManagement->currentStatus = 2;
        // Adding an entry makes the document differ from the text, so applyHosts does not take the
        // unchanged-text road.
        m.saveEntry(EntryEditRequest{HostEntry{Uuid::random(), "10.0.0.1", {"a.test"}, "", true},
                                     std::nullopt, true});
        QSignalSpy busy(&m, &AppModel::busyChanged);

        QVERIFY(m.applyHosts().isFinished());
        QCOMPARE(m.notice(),
                 Notice::error("Writing /etc/hosts needs Quillfern Helper. Read what it does below, then "
                               "press Turn On Helper."));
        QCOMPARE(m.pane(), Pane::helper);
        QCOMPARE(m.helperState(), HelperState::needsApproval);
        QCOMPARE(activations, 1);
        QCOMPARE(busy.count(), 0);

        QVERIFY(m.flushDNS().isFinished());
        QCOMPARE(activations, 2);
        QCOMPARE(f.files->flushes, 0);
        QCOMPARE(readText(f.paths.hostsFile), original);
    }

    // `busy` rises at the write and falls after the backup lists are refreshed; a second write
    // or flush started meanwhile is refused and changes nothing.
    void oneWriteAtATime() {
        // The profile is saved switched off and then loaded, so switching it on needs a real
        // write.
        WriteFixture f;
        AppModel& m = *f.model;
        const HostsProfile work = profile("Work", false, "10.0.0.5", "dev.test");
        HostsService(f.paths, f.files).saveProfiles({work});
        m.load();

        // Every busyChanged records busy and the hosts backup count at that moment, which shows
        // the order of the two.
        std::vector<std::pair<bool, size_t>> busyTrail;  // busy, and the hosts backups at that moment
        connect(&m, &AppModel::busyChanged, &m,
                [&] { busyTrail.emplace_back(m.busy(), m.hostsBackups().size()); });

        // With the gate closed, the first write blocks inside the applier, keeping the pipeline
        // busy while the later calls are tried.
        f.files->close();
        const QFuture<void> first = m.switchProfile(work.id, true);
        QVERIFY(m.busy());
        QVERIFY(!first.isFinished());

        // Snapshot of the profiles file, so the test can show the refused calls saved nothing.
        const std::string before = readText(f.paths.profilesFile());
        m.saveEntry(EntryEditRequest{HostEntry{Uuid::random(), "10.0.0.9", {"late.test"}, "", true},
                                     std::nullopt, true});
        const QFuture<void> second = m.applyHosts();
        QVERIFY(second.isFinished());
        const Notice refused = Notice::error(
            "Quillfern is still writing /etc/hosts or flushing the DNS cache. Try again when it has "
            "finished.");
        QCOMPARE(m.notice(), refused);
        QVERIFY(m.flushDNS().isFinished());
        QCOMPARE(m.notice(), refused);
        // An unchanged-text write is refused too: its save would race the first one's.
        QVERIFY(m.writeHosts(m.hostsText(), {}, "saved", false).isFinished());
        QCOMPARE(m.notice(), refused);
        QCOMPARE(readText(f.paths.profilesFile()), before);
        QVERIFY(m.busy());

        // Opening the gate lets the blocked write finish. Only one write happened, and it lacks
        // late.test, the entry added after the switch began.
        f.files->open();
        QVERIFY(finished(first));
        QCOMPARE(m.notice(), Notice::success("\u201CWork\u201D is on."));
        QCOMPARE(f.files->writes.size(), size_t(1));
        QVERIFY(f.files->writes[0].find("late.test") == std::string::npos);
        // busy rose with no backups listed and fell with one, so the backup list was refreshed
        // before busy cleared.
        QCOMPARE(busyTrail, (std::vector<std::pair<bool, size_t>>{{true, 0}, {false, 1}}));
        QCOMPARE(f.files->flushes, 0);
    }

    // A failing applier leaves the file text untouched but keeps the edited document. The change
    // stays unsaved, busy clears, and the backup taken before asking the helper remains.
    void aFailedWriteKeepsTheModel() {
        WriteFixture f;
        AppModel& m = *f.model;
        auto failing = std::make_shared<FakeApplier>();
        failing->failWith("Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper.");
        m.setApplier(failing);
        m.saveEntry(EntryEditRequest{HostEntry{Uuid::random(), "10.0.0.1", {"a.test"}, "", true},
                                     std::nullopt, true});
        const HostsDocument edited = m.doc();

        QVERIFY(finished(m.applyHosts()));
        QCOMPARE(
            m.notice(),
            Notice::error("Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper."));
        QCOMPARE(m.hostsText(), original);
        QCOMPARE(m.doc(), edited);
        QVERIFY(m.hasUnsavedChanges());
        QVERIFY(!m.busy());
        // The hosts service kept its copy before the helper was asked.
        QCOMPARE(m.hostsBackups().size(), size_t(1));
    }

    // A successful flush raises and lowers busy, giving two signals. A failure's message becomes
    // the error notice, and busy still ends false.
    void flushThroughTheApplier() {
        WriteFixture f;
        AppModel& m = *f.model;
        QSignalSpy busy(&m, &AppModel::busyChanged);

        QVERIFY(finished(m.flushDNS()));
        QCOMPARE(m.notice(), Notice::success("Flushed the DNS cache."));
        QCOMPARE(f.files->flushes, 1);
        QCOMPARE(busy.count(), 2);
        QVERIFY(!m.busy());

        f.files->flushFailure = "DNS flush: killall exited 1";
        QVERIFY(finished(m.flushDNS()));
        QCOMPARE(m.notice(), Notice::error("DNS flush: killall exited 1"));
        QVERIFY(!m.busy());
    }

    // Covers applying an enabled profile, switching an unknown id, restoring the default hosts
    // file and three kinds of unreadable backup.
    void entriesComputeTheirTexts() {
        WriteFixture f;
        AppModel& m = *f.model;
        const HostsProfile work = profile("Work", true, "10.0.0.5", "dev.test");
        HostsService(f.paths, f.files).saveProfiles({work});
        m.load();
        m.setProfiles({work});  // the file has no block yet, so the load switched it off
        QVERIFY(finished(m.applyHosts()));
        QCOMPARE(m.notice(), Notice::success("Saved /etc/hosts and flushed the DNS cache."));
        QVERIFY(readText(f.paths.hostsFile).find("dev.test") != std::string::npos);

        // An id the saved profiles don't have does nothing.
        m.setNotice(std::nullopt);
        // No saved profile has this id, so the call finishes at once and sets no notice.
        QVERIFY(m.switchProfile(Uuid::random(), false).isFinished());
        QVERIFY(!m.notice());

        // Restoring the default writes HostsDefaults::text and saves the profile switched off.
        QVERIFY(finished(m.restoreDefaultHosts()));
        QCOMPARE(m.notice(),
                 Notice::success("Restored Apple's default hosts file (your old one is in Backups)."));
        QCOMPARE(readText(f.paths.hostsFile), std::string(HostsDefaults::text));
        QVERIFY(!HostsService(f.paths, f.files).savedProfiles().front().enabled);

        // A backup file that does not exist gives the generic read error.
        QVERIFY(m.restoreHostsBackup(Backup(f.root / "missing.txt", std::chrono::system_clock::now()))
                    .isFinished());
        QCOMPARE(m.notice(), Notice::error("Couldn't read that backup."));
        // A line with a byte that is not valid UTF-8 gives the same error.
        writeText(f.root / "bad.txt", "127.0.0.1 localhost \xff\n");
        QVERIFY(
            m.restoreHostsBackup(Backup(f.root / "bad.txt", std::chrono::system_clock::now())).isFinished());
        QCOMPARE(m.notice(), Notice::error("Couldn't read that backup."));
        // Too large to parse: refused unread (sparse here: it takes no room).
        writeText(f.root / "huge.txt", "127.0.0.1 localhost\n");
        // Resized to 2^32 bytes (4294967296), the file is refused by its size without being read.
        std::filesystem::resize_file(f.root / "huge.txt", std::uintmax_t{1} << 32);
        QVERIFY(
            m.restoreHostsBackup(Backup(f.root / "huge.txt", std::chrono::system_clock::now())).isFinished());
        QCOMPARE(m.notice(), Notice::error("Couldn't read that backup."));
        // None of the failed restores changed the hosts file.
        QCOMPARE(readText(f.paths.hostsFile), std::string(HostsDefaults::text));
    }
};

// Runs the tests with a QCoreApplication, without a GUI; finished() depends on its event loop.
QTEST_GUILESS_MAIN(AppModelWriteTests)
#include "AppModelWriteTests.moc"
