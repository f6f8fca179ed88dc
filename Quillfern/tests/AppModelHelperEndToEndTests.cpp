// The hosts write pipeline against the real QuillfernHelper in its standalone mode: a temporary
// socket, hosts file, backups folder and logging stand-ins for the DNS-flush tools. The model
// reaches it through the helper client, and service management runs in development mode, so the
// helper counts as on exactly while it answers on its socket and passes the peer check.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <mutex>

#include "DateText.hpp"
#include "HelperClient.hpp"
#include "ModelTestSupport.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/platform/XpcListener.hpp"

using namespace quillfern;
using namespace quillfern::testing;
namespace fs = std::filesystem;

namespace {

// Path to the built helper, given at compile time.
const fs::path helperExecutable = QUILLFERN_HELPER_EXECUTABLE;
const std::string original = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
const std::string bothFlushed = "dscacheutil -flushcache\nkillall -HUP mDNSResponder\n";

// Tries a single connect to the Unix socket and closes it at once; true means something is
// listening.
bool accepts(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address struct is zeroed and at most size - 1 bytes are copied, so sun_path stays
    // NUL-terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs the event loop in 10 ms slices for up to 20 seconds, so work the future waits on can finish
// on this thread.
bool finished(const QFuture<void>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isFinished();
}

HostEntry entry(const std::string& address, const std::string& host) {
    return HostEntry{Uuid::random(), address, {host}, "", true};
}

// Texts of every file, sorted, so the comparison ignores file names and order; a missing folder
// sets the error code and yields an empty list.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> texts;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) texts.push_back(readText(item.path()));
    std::sort(texts.begin(), texts.end());
    return texts;
}

// A model on a temporary root whose hosts file the helper writes.
struct EndToEnd {
    // dir must be declared before root, since members are initialised in declaration order and
    // root reads dir's path.
    QTemporaryDir dir;
    fs::path root = fs::path(dir.path().toStdString());
    fs::path socket = root / "s";
    fs::path daemonBackups = root / "daemon-backups";
    fs::path tools = root / "tools";
    QuillfernPaths paths{root / "r"};
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::unique_ptr<QProcess> helper;
    std::unique_ptr<AppModel> model;

    // With no service management given, a development-mode one is built that looks at the
    // temporary socket; tests may pass a fake instead.
    explicit EndToEnd(std::shared_ptr<HelperServiceManagement> serviceManagement = nullptr,
                      std::chrono::milliseconds helperTimeLimit = HelperClient::defaultTimeLimit) {
        writeText(paths.hostsFile, original);
        // Stand-ins for the flush tools that only note their call; a tool's ".status" file sets
        // its exit status.
        for (const std::string tool : {"dscacheutil", "killall", "launchctl"}) {
            const fs::path script = tools / tool;
            writeText(script, "#!/bin/sh\necho \"" + tool + " $*\" >> '" + (root / "tools.log").string() +
                                  "'\nexit \"$(cat '" + script.string() +
                                  ".status' 2>/dev/null || echo 0)\"\n");
            ::chmod(script.c_str(), 0755);
        }
        // Points the helper client at the temporary socket; the destructor removes the variable
        // again.
        qputenv(HelperClient::socketVariable, QByteArray::fromStdString(socket.string()));

        if (!serviceManagement) {
            servicemanagement::DaemonService::Options options;
            options.systemdFolder = root / "no-systemd";
            options.developmentSocket = socket;
            serviceManagement = HelperServiceManagement::system(runner, options);
        }
        AppModel::Services services;
        services.paths = paths;
        services.applier = std::make_shared<HelperClient>(helperTimeLimit);
        services.runner = runner;
        services.serviceManagement = std::move(serviceManagement);
        model = std::make_unique<AppModel>(std::move(services));
    }
    // The helper is killed before the variable is removed, so no helper outlives the fixture.
    ~EndToEnd() {
        stopHelper();
        qunsetenv(HelperClient::socketVariable);
    }

    // Starts the daemon (or the given copy of it) and waits until it listens.
    bool startHelper(const fs::path& executable = helperExecutable) {
        // Forwarded channels put the helper's output into the test log.
        helper = std::make_unique<QProcess>();
        helper->setProcessChannelMode(QProcess::ForwardedChannels);
        helper->start(QString::fromStdString(executable.string()),
                      {"--socket", QString::fromStdString(socket.string()), "--hosts",
                       QString::fromStdString(paths.hostsFile.string()), "--backups",
                       QString::fromStdString(daemonBackups.string()), "--tool-dir",
                       QString::fromStdString(tools.string())});
        if (!helper->waitForStarted()) return false;
        // Polls up to 500 times at 10 ms, about five seconds, and gives up early if the process
        // has exited.
        for (int i = 0; i < 500; ++i) {
            if (accepts(socket)) return true;
            if (helper->state() == QProcess::NotRunning) return false;
            QThread::msleep(10);
        }
        return false;
    }
    void stopHelper() {
        if (!helper) return;
        helper->kill();
        helper->waitForFinished();
        helper.reset();
    }

    std::string toolCalls() const { return readText(root / "tools.log"); }
    void setToolStatus(const std::string& tool, int status) {
        writeText(tools / (tool + ".status"), std::to_string(status) + "\n");
    }
    // Saves profiles through a separate HostsService on the same paths, as an earlier run would
    // have.
    void saveProfiles(const std::vector<HostsProfile>& profiles) const {
        HostsService(paths, nullptr).saveProfiles(profiles);
    }
    std::vector<HostsProfile> storedProfiles() const { return HostsService(paths, nullptr).savedProfiles(); }
};

}  // namespace

class AppModelHelperEndToEndTests : public QObject {
    Q_OBJECT

private slots:
    void applyWritesThroughTheHelper() {
        EndToEnd e;
        QVERIFY(e.startHelper());
        AppModel& m = *e.model;
        m.load();
        QCOMPARE(m.helperState(), HelperState::on);

        m.saveEntry(EntryEditRequest{entry("10.0.0.2", "build.test"), std::nullopt, true});
        m.addProfile("Work", "briefcase");
        // Work is the only profile, so front() is it.
        const Uuid work = m.profiles().front().id;
        m.saveEntry(EntryEditRequest{entry("10.0.0.5", "dev.test"), work, true});
        std::vector<HostsProfile> profiles = m.profiles();
        profiles.front().enabled = true;
        m.setProfiles(profiles);
        // The expected file is the render taken before apply.
        const std::string expected = m.doc().render(m.profiles());

        std::vector<bool> busyTrail;
        // Records busy on each change; a single apply must show exactly true, then false.
        connect(&m, &AppModel::busyChanged, &m, [&] { busyTrail.push_back(m.busy()); });
        QVERIFY(finished(m.applyHosts()));

        QCOMPARE(m.notice(), Notice::success("Saved /etc/hosts and flushed the DNS cache."));
        QCOMPARE(readText(e.paths.hostsFile), expected);
        QCOMPARE(m.hostsText(), expected);
        QVERIFY(!m.hasUnsavedChanges());
        QCOMPARE(e.storedProfiles(), m.profiles());
        QVERIFY(m.savedProfiles().front().enabled);
        QCOMPARE(busyTrail, (std::vector<bool>{true, false}));
        // The application's copy and the daemon's copy of the replaced file.
        QCOMPARE(m.hostsBackups().size(), size_t(1));
        QCOMPARE(readText(m.hostsBackups().front().url), original);
        QCOMPARE(filesIn(e.daemonBackups), std::vector<std::string>{original});
        QCOMPARE(e.toolCalls(), bothFlushed);
        // The written file must have permission bits 0644.
        struct stat info {};
        QCOMPARE(::stat(e.paths.hostsFile.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));

        // Flushing alone.
        QVERIFY(finished(m.flushDNS()));
        QCOMPARE(m.notice(), Notice::success("Flushed the DNS cache."));
        // The log accumulates, so a second flush doubles it.
        QCOMPARE(e.toolCalls(), bothFlushed + bothFlushed);
    }

    void switchFromTheMenuBarKeepsTheWindowsEdits() {
        EndToEnd e;
        QVERIFY(e.startHelper());
        const HostsProfile work{Uuid::random(), "Work", "briefcase", false, {entry("10.0.0.5", "dev.test")}};
        e.saveProfiles({work});
        AppModel& m = *e.model;
        m.load();

        // An unsaved new line in the window.
        m.saveEntry(EntryEditRequest{entry("10.9.9.9", "unsaved.test"), std::nullopt, true});
        const HostsDocument edited = m.doc();

        // Switches Work on from the menu bar while the window holds an unsaved line.
        QVERIFY(finished(m.switchProfile(work.id, true)));
        QCOMPARE(m.notice(), Notice::success("\u201CWork\u201D is on."));
        const std::string onDisk = readText(e.paths.hostsFile);
        QVERIFY(onDisk.find("# >>> Quillfern profile: Work >>>") != std::string::npos);
        // The file gets the Work block but not the window's unsaved line.
        QVERIFY(onDisk.find("unsaved.test") == std::string::npos);
        QCOMPARE(m.hostsText(), onDisk);
        // The window keeps its edited document, which now differs from the file, so changes stay
        // unsaved.
        QCOMPARE(m.doc(), edited);
        QVERIFY(m.hasUnsavedChanges());
        QVERIFY(m.profiles().front().enabled);
        QVERIFY(m.savedProfiles().front().enabled);
        QVERIFY(e.storedProfiles().front().enabled);

        // Without window edits the window follows the file.
        m.revertHosts();
        QVERIFY(finished(m.switchProfile(work.id, false)));
        QCOMPARE(m.notice(), Notice::success("\u201CWork\u201D is off."));
        QCOMPARE(readText(e.paths.hostsFile), original);
        QCOMPARE(m.doc().render(m.profiles()), original);
        QVERIFY(!m.profiles().front().enabled);
        QVERIFY(!m.hasUnsavedChanges());
    }

    void restoreTheDefaultAndABackup() {
        EndToEnd e;
        QVERIFY(e.startHelper());
        const HostsProfile work{Uuid::random(), "Work", "briefcase", false, {entry("10.0.0.5", "dev.test")}};
        e.saveProfiles({work});
        AppModel& m = *e.model;
        m.load();
        QVERIFY(finished(m.switchProfile(work.id, true)));
        const std::string withWork = readText(e.paths.hostsFile);

        QVERIFY(finished(m.restoreDefaultHosts()));
        QCOMPARE(m.notice(),
                 Notice::success("Restored Apple's default hosts file (your old one is in Backups)."));
        QCOMPARE(readText(e.paths.hostsFile), std::string(HostsDefaults::text));
        // Restoring the default leaves Work off both in storage and in the model.
        QVERIFY(!e.storedProfiles().front().enabled);
        QVERIFY(!m.profiles().front().enabled);
        // One backup from the switch on, one from the restore.
        QCOMPARE(m.hostsBackups().size(), size_t(2));

        // The copy of the file with the Work block (copies made within one second may list in
        // either order): restoring it switches Work back on.
        const auto& backups = m.hostsBackups();
        const auto found = std::find_if(backups.begin(), backups.end(), [&](const Backup& backup) {
            return readText(backup.url) == withWork;
        });
        QVERIFY(found != backups.end());
        const Backup newest = *found;
        QVERIFY(finished(m.restoreHostsBackup(newest)));
        QCOMPARE(m.notice(),
                 Notice::success("Restored the hosts file from " + DateText::abbreviated(newest.date) + "."));
        QCOMPARE(readText(e.paths.hostsFile), withWork);
        QVERIFY(e.storedProfiles().front().enabled);
        QVERIFY(m.profiles().front().enabled);
        QVERIFY(!m.hasUnsavedChanges());
        // The restore itself adds one more backup.
        QCOMPARE(m.hostsBackups().size(), size_t(3));
    }

    void helperOffOrNotOurs() {
        EndToEnd e;
        AppModel& m = *e.model;
        m.load();
        QCOMPARE(m.helperState(), HelperState::off);
        m.saveEntry(EntryEditRequest{entry("10.0.0.2", "build.test"), std::nullopt, true});
        QSignalSpy busy(&m, &AppModel::busyChanged);

        // With the helper off, apply ends at once: the pane moves to Helper, an error shows, and
        // busy never changes.
        QVERIFY(m.applyHosts().isFinished());
        QCOMPARE(m.pane(), Pane::helper);
        QVERIFY(m.notice() && m.notice()->isError);
        QCOMPARE(busy.count(), 0);

        // A helper without a valid signature answers on the socket but fails the peer check.
        const fs::path copy = e.root / "unsigned" / "QuillfernHelper";
        // A copy in another folder, started in the same way as the real helper.
        fs::create_directories(copy.parent_path());
        fs::copy_file(helperExecutable, copy);
        QVERIFY(e.startHelper(copy));
        m.setPane(Pane::hosts);
        QVERIFY(m.applyHosts().isFinished());
        QCOMPARE(m.helperState(), HelperState::off);
        QCOMPARE(m.pane(), Pane::helper);
        QCOMPARE(busy.count(), 0);
        // The failed peer check leaves the file untouched.
        QCOMPARE(readText(e.paths.hostsFile), original);

        e.stopHelper();
        QVERIFY(e.startHelper());
        // The state follows the helper each time it is queried again.
        m.refreshHelperState();
        QCOMPARE(m.helperState(), HelperState::on);
        e.stopHelper();
        m.refreshHelperState();
        QCOMPARE(m.helperState(), HelperState::off);
    }

    // Service management says on, but nothing answers: the client's text, and nothing changes.
    void helperOnButNotAnswering() {
        auto management = std::make_shared<FakeServiceManagement>();
        management->currentStatus = 1;
        EndToEnd e(management);
        AppModel& m = *e.model;
        m.load();
        m.saveEntry(EntryEditRequest{entry("10.0.0.2", "build.test"), std::nullopt, true});
        const HostsDocument edited = m.doc();

        // Nothing answers on the socket, so the future ends with the client's error text.
        QVERIFY(finished(m.applyHosts()));
        QCOMPARE(
            m.notice(),
            Notice::error("Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper."));
        QCOMPARE(m.doc(), edited);
        // Both the loaded text and the window's edits stay as they were.
        QCOMPARE(m.hostsText(), original);
        QVERIFY(!m.busy());
        QCOMPARE(readText(e.paths.hostsFile), original);

        QVERIFY(finished(m.flushDNS()));
        QCOMPARE(
            m.notice(),
            Notice::error("Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper."));
    }

    // A helper that takes the request and never answers: the call ends at its time limit, and the
    // model is free for the next operation.
    void aHelperThatNeverAnswersLetsTheModelGo() {
        // Keeps each reply without calling it, so the client never gets an answer; the mutex
        // guards the list against calls arriving at the same time.
        class Silent : public QuillfernHelperProtocol {
        public:
            std::mutex lock;
            std::vector<Reply> kept;
            void versionWithReply(VersionReply) override {}
            void writeHosts(const std::string&, Reply reply) override { keep(std::move(reply)); }
            void flushDNSWithReply(Reply reply) override { keep(std::move(reply)); }
            void keep(Reply reply) {
                std::lock_guard guard(lock);
                kept.push_back(std::move(reply));
            }
        };
        auto management = std::make_shared<FakeServiceManagement>();
        management->currentStatus = 1;
        // A 300 ms limit, which shows up as 0.3 seconds in the notice.
        EndToEnd e(management, std::chrono::milliseconds(300));
        auto silent = std::make_shared<Silent>();
        // The silent object listens on the same socket the client is pointed at.
        xpc::Listener listener(xpc::listenOn(e.socket));
        listener.setDelegate([silent](xpc::ExportedConnection& connection) {
            connection.setExportedObject(silent);
            connection.resume();
            return true;
        });
        listener.resume();

        AppModel& m = *e.model;
        m.load();
        m.saveEntry(EntryEditRequest{entry("10.0.0.2", "build.test"), std::nullopt, true});
        const Notice timedOut =
            Notice::error("Couldn't reach Quillfern Helper: No answer came within 0.3 seconds.");
        QVERIFY(finished(m.applyHosts()));
        QCOMPARE(m.notice(), timedOut);
        QVERIFY(!m.busy());
        QCOMPARE(readText(e.paths.hostsFile), original);
        QVERIFY(finished(m.flushDNS()));
        QCOMPARE(m.notice(), timedOut);
        QVERIFY(!m.busy());
    }

    void unsafeTextNeverLeavesTheApplication() {
        EndToEnd e;
        QVERIFY(e.startHelper());
        AppModel& m = *e.model;
        m.load();

        for (const std::string& text :
             {std::string("10.0.0.1\tno-localhost.test\n"), original + std::string("# a NUL \0 here\n", 16),
              original + "not an entry\n"}) {
            // Each text fails writeProblem, so the future is finished at once and the notice is
            // that problem's text.
            QVERIFY(m.writeHosts(text, m.profiles(), "written", false).isFinished());
            QCOMPARE(m.notice(), Notice::error(QString::fromStdString(
                                     *HostsCheck::writeProblem(text, HostsCheck::writeLimit))));
        }
        QVERIFY(!m.busy());
        QCOMPARE(readText(e.paths.hostsFile), original);
        // Nothing was sent, so no tool ran and neither side made a backup.
        QCOMPARE(e.toolCalls(), std::string());
        QVERIFY(filesIn(e.daemonBackups).empty());
        QVERIFY(m.hostsBackups().empty());
    }

    // The file is written, but the model keeps its copies: profiles.json can't be saved, or the
    // flush after the replace failed.
    void failuresAfterAGoodWrite() {
        EndToEnd e;
        QVERIFY(e.startHelper());
        AppModel& m = *e.model;
        m.load();
        m.saveEntry(EntryEditRequest{entry("10.0.0.2", "build.test"), std::nullopt, true});
        const std::string first = m.doc().render(m.profiles());
        const HostsDocument edited = m.doc();
        const auto savedProfiles = m.savedProfiles();

        // A folder inside the profiles file's path turns it into a directory, so saving profiles
        // fails after the file is written.
        fs::create_directories(e.paths.profilesFile() / "in-the-way");
        QVERIFY(finished(m.applyHosts()));
        QVERIFY(m.notice() && m.notice()->isError);
        QVERIFY(!m.notice()->text.isEmpty());
        QVERIFY(!m.notice()->text.startsWith("Couldn't save the profiles"));
        // The file holds the new text, yet the model keeps its loaded text, edits and saved
        // profiles; the backup was still made.
        QCOMPARE(readText(e.paths.hostsFile), first);
        QCOMPARE(m.hostsText(), original);
        QCOMPARE(m.doc(), edited);
        QCOMPARE(m.savedProfiles(), savedProfiles);
        QVERIFY(!m.busy());
        QCOMPARE(m.hostsBackups().size(), size_t(1));

        // With the obstruction removed, load reads the file written by the first apply.
        fs::remove_all(e.paths.profilesFile());
        m.load();
        m.saveEntry(EntryEditRequest{entry("10.0.0.3", "second.test"), std::nullopt, true});
        const std::string second = m.doc().render(m.profiles());
        // killall now exits with 1, so the flush fails after the replace.
        e.setToolStatus("killall", 1);
        QVERIFY(finished(m.applyHosts()));
        QCOMPARE(m.notice(), Notice::error("DNS flush: killall exited 1"));
        QCOMPARE(readText(e.paths.hostsFile), second);
        // The file has the second text while the model keeps the first as loaded, so changes
        // remain unsaved.
        QCOMPARE(m.hostsText(), first);
        QVERIFY(m.hasUnsavedChanges());
        QVERIFY(!m.busy());
        QCOMPARE(m.hostsBackups().size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(AppModelHelperEndToEndTests)
#include "AppModelHelperEndToEndTests.moc"
