// The attacks another local user (or an unsigned program) could make on the real daemon, each of
// which must fail, and the limits that keep the daemon serving while they are tried.
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <atomic>
#include <mutex>

#include "Helper.hpp"
#include "HelperTestSupport.hpp"
#include "quillfern/Uuid.hpp"

namespace {

const fs::path attacker = QUILLFERN_TEST_ATTACKER;
const std::string unexpectedInterface = "Quillfern Helper has an unexpected interface.";

#define REQUIRE_ROOT()                                                            \
    if (geteuid() != 0)                                                           \
    GTEST_SKIP() << "needs root: it runs clients as another user and the daemon " \
                    "admits only root and administrators"

// Runs the program as the user (with the user's id as its only group) and returns what it printed.
std::string runAs(uid_t uid, const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> storage{program.string()};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(125);
        execv(argv[0], argv.data());
        _exit(126);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return "no fork";
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return output;
}

// The daemon's resident memory in MiB, and its thread count.
long statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}
long residentMiB(pid_t pid) {
    return statusField(pid, "VmRSS") / 1024;
}

std::string be32(std::size_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

void makeOld(const fs::path& path) {
    const timespec old{time(nullptr) - 3600, 0};
    const timespec times[2] = {old, old};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Serves through the real listener an object that never answers, or one of another interface.
class Silent : public QuillfernHelperProtocol {
public:
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<Reply> unanswered;
    void versionWithReply(VersionReply) override { ++calls; }
    void writeHosts(const std::string&, Reply reply) override { keep(std::move(reply)); }
    void flushDNSWithReply(Reply reply) override { keep(std::move(reply)); }

private:
    void keep(Reply reply) {
        ++calls;
        std::lock_guard guard(lock);
        unanswered.push_back(std::move(reply));
    }
};

std::unique_ptr<xpc::Listener> serve(const fs::path& socket, std::shared_ptr<Silent> object,
                                     xpc::Interface interface) {
    auto listener = std::make_unique<xpc::Listener>(xpc::listenOn(socket));
    listener->setConnectionRequirement(HelperInfo::clientRequirement());
    listener->setDelegate([object, interface](xpc::ExportedConnection& connection) {
        connection.setExportedInterface(interface);
        connection.setExportedObject(object);
        connection.resume();
        return true;
    });
    listener->resume();
    return listener;
}

class HelperAttacks : public HelperEndToEnd {};

}  // namespace

// Only root and the administrators may use the helper: anyone else is closed before the daemon
// opens any file of theirs, even when running the signed application.
TEST_F(HelperAttacks, OtherUsersAreClosedBeforeAnythingOfTheirsIsOpened) {
    REQUIRE_ROOT();
    chmod(folder.path.c_str(), 0755);
    writeText(folder / "new-hosts", updated);
    auto client = copyInto(testClient, folder / "clients");
    sign(client, "com.vandrel.Quillfern");
    startHelper();

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, codesign::recordPath(client).c_str(), IN_OPEN | IN_ACCESS), 0);
    auto recordEvents = [&] {
        int events = 0;
        char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;
                 at += static_cast<ssize_t>(sizeof(inotify_event) +
                                            reinterpret_cast<inotify_event*>(buffer + at)->len))
                ++events;
        }
        return events;
    };

    ASSERT_FALSE(xpc::isRootOrMember(65534, administratorsGroup()));  // nobody is no administrator
    EXPECT_EQ(runAs(65534, client, {"write", (folder / "new-hosts").string()}),
              "error: " + notAnswering + "\n");
    EXPECT_EQ(recordEvents(), 0) << "the daemon read the record of a user it must not serve";
    EXPECT_EQ(readText(hosts), original);

    // The same program run by root is checked (its record read) and served.
    EXPECT_EQ(SystemRunner().run(client, {"write", (folder / "new-hosts").string()}).output, "ok\n");
    EXPECT_GT(recordEvents(), 0);
    EXPECT_EQ(readText(hosts), updated);
    close(watch);
}

// An unsigned process connects and then becomes a signed program, leaving the link to a child or
// sending its request before the exec: the daemon either checks the unsigned image or refuses a
// request that the checked process did not send after the hello.
TEST_F(HelperAttacks, AProcessThatBecomesASignedProgramAfterConnectingWinsNothing) {
    auto sleeper = copyInto("/bin/sleep", folder / "signed");
    sign(sleeper, "com.vandrel.Quillfern");
    writeText(folder / "new-hosts", updated);
    startHelper();
    for (const char* mode : {"fork", "early"}) {
        for (int i = 0; i < 120; ++i) {
            SystemRunner().run(attacker,
                               {socket.string(), (folder / "new-hosts").string(), sleeper.string(), mode});
        }
    }
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());
    EXPECT_EQ(toolCalls(), "");
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "ok");
}

// A terabyte executable (sparse) with a record is refused without being read, so a flood of such
// peers neither ties the daemon up nor keeps the application out.
TEST_F(HelperAttacks, HugeExecutablesAreRefusedQuicklyAndTheApplicationIsStillServed) {
    auto huge = copyInto(testClient, folder / "huge");
    writeText(codesign::recordPath(huge),
              codesign::SignatureRecord{"com.vandrel.Quillfern", std::string(HelperInfo::teamID()),
                                        std::string(64, '0')}
                  .render());
    chmod(codesign::recordPath(huge).c_str(), 0644);
    ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 40), 0);
    startHelper();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> outcomes(48);
    std::vector<std::thread> flood;
    for (auto& outcome : outcomes) {
        flood.emplace_back([&] { outcome = SystemRunner().run(huge, {"flush"}).output; });
    }
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "ok");
    for (auto& t : flood) t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome, "error: " + notAnswering + "\n");
    EXPECT_EQ(readText(hosts), updated);
}

TEST_F(HelperAttacks, QuietAndHalfSentConnectionsAreDroppedOnTime) {
    startHelper(helperExecutable, {"--quiet-timeout", "0.5", "--frame-timeout", "0.5"});
    // A client checks the helper's signature before it sends; on a busy machine the first check
    // (hashing the helper) may take longer than this short quiet time, so it is done here first.
    outcomeOf([] { HelperClient().flush(); });
    struct Case {
        const char* name;
        std::function<void(RawLink&)> act;
    };
    const std::vector<Case> cases{
        {"silent", [](RawLink&) {}},
        {"half a frame", [](RawLink& link) { link.sendBytes(be32(100) + "\x02"); }},
        {"a frame trickled a byte at a time",
         [](RawLink& link) {
             link.sendBytes(be32(100));
             std::thread([fd = dup(link.fd)] {
                 for (int i = 0; i < 30 && send(fd, "a", 1, MSG_NOSIGNAL) == 1; ++i)
                     std::this_thread::sleep_for(100ms);
                 close(fd);
             }).detach();
         }},
        {"a request, then silence",
         [](RawLink& link) {
             link.sendBytes(xpc::encode(xpc::Request{"versionWithReply:", {}}));
             ASSERT_EQ(link.readMessage(), std::optional<xpc::Message>(xpc::Reply{"1"}));
         }},
    };
    for (const auto& c : cases) {
        RawLink link(socket);
        ASSERT_EQ(link.readMessage(), std::optional<xpc::Message>(helperHello)) << c.name;
        const auto start = std::chrono::steady_clock::now();
        c.act(link);
        EXPECT_EQ(link.readUntilClosed(5000ms), std::optional<std::string>("")) << c.name << ": left open";
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 400ms) << c.name;
        EXPECT_LT(took, 2500ms) << c.name;
    }
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
}

TEST_F(HelperAttacks, TheMemoryOfLargeUnfinishedFramesGoesBackWhenTheyEnd) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the daemon's memory can't return";
#endif
    startHelper(helperExecutable, {"--frame-timeout", "30"});
    const long before = residentMiB(helper->pid);
    const std::string almost = be32(xpc::maxFrameSize) + std::string(xpc::maxFrameSize - 1, 'a');
    {
        std::vector<std::unique_ptr<RawLink>> links;
        for (int i = 0; i < 16; ++i) {
            links.push_back(std::make_unique<RawLink>(socket));
            ASSERT_EQ(links.back()->readMessage(), std::optional<xpc::Message>(helperHello));
            links.back()->sendBytes(almost);
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(residentMiB(helper->pid), before + 128)
            << "the frames were not held, so this proves nothing";
    }
    long after = 0;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        after = residentMiB(helper->pid);
        if (after < before + 32) break;
    }
    EXPECT_LT(after, before + 32) << "MiB before: " << before;
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
}

TEST_F(HelperAttacks, NoMoreThanTheConnectionLimitIsServedAndTheHelperGoesOn) {
    startHelper();
    // The probes that saw it listen are done with (a call comes after them in the queue): only the
    // main thread, the listener and the idle timer are left.
    ASSERT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
    for (int i = 0; i < 100 && statusField(helper->pid, "Threads") > 3; ++i)
        std::this_thread::sleep_for(20ms);
    std::vector<std::unique_ptr<RawLink>> links;
    int served = 0, closed = 0;
    for (int i = 0; i < 40; ++i) {
        links.push_back(std::make_unique<RawLink>(socket));
        auto message = links.back()->readMessage();
        if (message == std::optional<xpc::Message>(helperHello)) ++served;
        if (!message) ++closed;
    }
    EXPECT_EQ(served, 32);
    EXPECT_EQ(closed, 8);
    EXPECT_LE(statusField(helper->pid, "Threads"), 32 + 3);
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: " + notAnswering);

    links.clear();
    std::string outcome;
    for (int i = 0; i < 50 && outcome != "ok"; ++i) {
        std::this_thread::sleep_for(50ms);
        outcome = outcomeOf([] { HelperClient().flush(); });
    }
    EXPECT_EQ(outcome, "ok");
    ASSERT_TRUE(helper->running());
}

TEST_F(HelperAttacks, AHostsPathThatIsALinkLoopIsRefusedAndKept) {
    fs::remove(hosts);
    fs::create_symlink(folder / "loop", hosts);
    fs::create_symlink(hosts, folder / "loop");
    startHelper();
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }),
              "error: Couldn't write " + hosts.string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(hosts)));
    EXPECT_EQ(fs::read_symlink(hosts), folder / "loop");
    EXPECT_TRUE(backupTexts().empty());
    EXPECT_EQ(toolCalls(), "");
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".hosts.quillfern-", 0), std::string::npos);
    }
}

TEST_F(HelperAttacks, LeftoversOfInterruptedWritesGoAtStartButNotOnesInUse) {
    fs::create_directories(backups);
    const std::string stamp = "2026-01-01 000000";
    struct Leftover {
        fs::path path;
        bool old;
        bool removed;
    };
    const std::vector<Leftover> leftovers{
        {folder / (".hosts.quillfern-" + newUuid()), true, true},
        {folder / (".hosts.quillfern-" + newUuid()), false, false},  // maybe just created
        {folder / ".hosts.quillfern-not-a-uuid", true, false},
        {folder / ("hosts.quillfern-" + newUuid()), true, false},
        {backups / (".hosts " + stamp + ".staged-" + newUuid()), true, true},
        {backups / ("..hosts " + stamp + ".staged-" + newUuid() + ".tmp-" + newUuid()), true, true},
        {backups / (".zprofile " + stamp + ".staged-" + newUuid()), true, false},
        {backups / ("hosts " + stamp + ".txt"), true, false},
    };
    for (const auto& l : leftovers) {
        writeText(l.path, "partial");
        if (l.old) makeOld(l.path);
    }
    // A write still using its temporary file holds it locked.
    const fs::path inUse = folder / (".hosts.quillfern-" + newUuid());
    writeText(inUse, "partial");
    makeOld(inUse);
    int lock = open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    startHelper();
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(l.path), !l.removed) << l.path;
    EXPECT_TRUE(fs::exists(inUse));
    close(lock);
}

TEST_F(HelperAttacks, AHelperThatNeverAnswersEndsTheCallAtItsTimeLimit) {
    auto silent = std::make_shared<Silent>();
    auto listener = serve(socket, silent, {"QuillfernHelperProtocol", "1"});
    const std::string timedOut = "error: Couldn't reach Quillfern Helper: No answer came within 0.3 seconds.";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcomeOf([] { HelperClient(300ms).flush(); }), timedOut);
    EXPECT_EQ(outcomeOf([] { HelperClient(300ms).write(updated); }), timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HelperAttacks, AHelperOfAnotherInterfaceIsNeverAsked) {
    auto silent = std::make_shared<Silent>();
    auto listener = serve(socket, silent, {"SomethingElse", "1"});
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: " + unexpectedInterface);
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "error: " + unexpectedInterface);
    EXPECT_EQ(silent->calls, 0);
}

TEST(HelperClient, TheTimeLimitIsNamedInItsReason) {
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases{
        {60000ms, "No answer came within 60 seconds."}, {1000ms, "No answer came within 1 second."},
        {1500ms, "No answer came within 1.5 seconds."}, {300ms, "No answer came within 0.3 seconds."},
        {25ms, "No answer came within 0.025 seconds."},
    };
    for (const auto& [limit, text] : cases) EXPECT_EQ(HelperClient::noAnswerText(limit), text);
    EXPECT_EQ(HelperClient::defaultTimeLimit, 60000ms);
}

namespace {

// A user made for one test and removed after it; an administrator when asked.
class TestUser {
public:
    TestUser(const std::string& prefix, bool administrator) {
        name = prefix + std::to_string(getpid());
        std::vector<std::string> arguments{"-M", "-N", "-s", "/usr/sbin/nologin"};
        if (administrator) arguments.insert(arguments.end(), {"-G", administratorsGroup()});
        arguments.push_back(name);
        // Another test may hold the user database's lock for a moment.
        for (int i = 0; i < 50 && !made; ++i) {
            made = SystemRunner().run("/usr/sbin/useradd", arguments).status == 0;
            if (!made) std::this_thread::sleep_for(100ms);
        }
        if (passwd* account = made ? getpwnam(name.c_str()) : nullptr) uid = account->pw_uid;
    }
    ~TestUser() {
        for (int i = 0; i < 50 && made; ++i) {
            made = SystemRunner().run("/usr/sbin/userdel", {name}).status != 0;
            if (made) std::this_thread::sleep_for(100ms);
        }
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    std::string name;
    uid_t uid = 0;
    bool made = false;
};

#define REQUIRE_USER(user) \
    if (!(user).made || (user).uid == 0) GTEST_SKIP() << "useradd could not make a test user"

// A program running as another user, its standard output read line by line.
class RunningAs {
public:
    RunningAs(uid_t uid, const fs::path& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> storage{program.string()};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(125);
            execv(argv[0], argv.data());
            _exit(126);
        }
        close(out[1]);
        fd = out[0];
    }
    ~RunningAs() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    RunningAs(const RunningAs&) = delete;
    RunningAs& operator=(const RunningAs&) = delete;

    std::string line(std::chrono::milliseconds within = 10000ms) {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + within;
        char c = 0;
        while (std::chrono::steady_clock::now() < until) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            if (read(fd, &c, 1) != 1 || c == '\n') break;
            text.push_back(c);
        }
        return text;
    }

    pid_t pid = -1;
    int fd = -1;
};

// A program of the test's signed as the application, in a folder others may enter.
fs::path signedCopy(const fs::path& program, const fs::path& folder) {
    chmod(folder.parent_path().c_str(), 0755);
    auto copy = copyInto(program, folder);
    sign(copy, "com.vandrel.Quillfern");
    return copy;
}

// connect, hello and a version reply, as the application's client would see it.
std::optional<std::chrono::duration<double, std::milli>> versionRoundTrip(const fs::path& socket) {
    const auto start = std::chrono::steady_clock::now();
    RawLink link(socket);
    if (!link.connected || link.readMessage() != std::optional<xpc::Message>(helperHello))
        return std::nullopt;
    link.sendBytes(xpc::encode(xpc::Request{"versionWithReply:", {}}));
    if (link.readMessage() != std::optional<xpc::Message>(xpc::Reply{"1"})) return std::nullopt;
    return std::chrono::steady_clock::now() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

// An administrator's program holding every link it can, each kept busy, gets only its share:
// root and another administrator are still served.
TEST_F(HelperAttacks, OneUsersKeptBusyLinksShutOutNoOneElse) {
    REQUIRE_ROOT();
    TestUser hogger("qfhog", true), other("qfadm", true);
    REQUIRE_USER(hogger);
    REQUIRE_USER(other);
    writeText(folder / "new-hosts", updated);
    chmod((folder / "new-hosts").c_str(), 0644);
    const auto hog = signedCopy(attacker, folder / "signed");
    const auto client = signedCopy(testClient, folder / "signed");
    startHelper();

    RunningAs holding(hogger.uid, hog, {"hog", socket.string(), "32", "20"});
    EXPECT_EQ(holding.line(), "4") << "links greeted out of 32";
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok") << "root";
    EXPECT_EQ(runAs(other.uid, client, {"write", (folder / "new-hosts").string()}), "ok\n")
        << "another administrator";
    EXPECT_EQ(readText(hosts), updated);
}

TEST_F(HelperAttacks, ALinkIsClosedAtTheEndOfItsLifetimeEvenWhenBusy) {
    startHelper(helperExecutable, {"--connection-lifetime", "1"});
    RawLink link(socket);
    ASSERT_EQ(link.readMessage(), std::optional<xpc::Message>(helperHello));
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        link.sendBytes(xpc::encode(xpc::Request{"versionWithReply:", {}}));
        if (link.readMessage() != std::optional<xpc::Message>(xpc::Reply{"1"})) break;
        ++answered;
        std::this_thread::sleep_for(200ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(answered, 3);
    EXPECT_LT(answered, 20);
    EXPECT_LT(took, 2500ms);
}

// From a user + pid namespace of its own, a child names the signed process that connected (pid 1
// there) in its credentials, which the kernel allows the namespace's root. The same program and
// user outside a namespace are served, so the namespace is what is refused.
TEST_F(HelperAttacks, ASenderForgedFromAUserAndPidNamespaceIsRefused) {
    REQUIRE_ROOT();
    TestUser admin("qfns", true);
    REQUIRE_USER(admin);
    const auto forger = signedCopy(attacker, folder / "signed");
    writeText(folder / "new-hosts", updated);
    chmod((folder / "new-hosts").c_str(), 0644);
    startHelper();

    const std::string served =
        runAs(admin.uid, forger, {"forge", socket.string(), (folder / "new-hosts").string(), "plain"});
    ASSERT_EQ(served, "served\n") << "the signed program outside a namespace must be served";
    writeText(hosts, original);
    for (int i = 0; i < 20; ++i) {
        const std::string outcome =
            runAs(admin.uid, forger, {"forge", socket.string(), (folder / "new-hosts").string(), "ns"});
        if (outcome == "no namespace\n") GTEST_SKIP() << "this kernel lets no user make a user namespace";
        ASSERT_EQ(outcome, "refused\n");
    }
    EXPECT_EQ(readText(hosts), original);
}

// The process that was checked ends and a new one gets its pid (here asked for with clone3, in
// place of cycling through every pid): the new process is not the one that was checked.
TEST_F(HelperAttacks, AProcessThatGetsTheCheckedPidAgainIsRefused) {
    REQUIRE_ROOT();
    const auto recycler = signedCopy(attacker, folder / "signed");
    writeText(folder / "new-hosts", updated);
    startHelper();
    std::string outcome;
    for (int i = 0; i < 10; ++i) {
        outcome = SystemRunner()
                      .run(recycler,
                           {"recycle", socket.string(), (folder / "new-hosts").string(), attacker.string()})
                      .output;
        if (outcome != "pid taken\n") break;
    }
    if (outcome == "no clone\n") GTEST_SKIP() << "clone3 can't choose a pid here";
    EXPECT_EQ(outcome, "refused\n");
    EXPECT_EQ(readText(hosts), original);
}

// Users who may not use the helper connect and hang up without pause: the user database is asked
// about them about once a second, not for every connection, and an administrator's request is
// not held up behind them.
TEST_F(HelperAttacks, AStormOfRefusedConnectionsDoesNotHoldUpAdmittedRequests) {
    REQUIRE_ROOT();
    chmod(folder.path.c_str(), 0755);
    // A copy the storm's user may run wherever the build tree lies.
    const auto stormer = copyInto(attacker, folder / "storm");
    chmod((folder / "storm").c_str(), 0755);
    startHelper();
    ASSERT_TRUE(versionRoundTrip(socket));
    std::vector<double> quiet, stormy;
    for (int i = 0; i < 20; ++i) {
        if (auto took = versionRoundTrip(socket)) quiet.push_back(took->count());
    }
    // Every lookup of a user reads the user database's files: the daemon's read calls tell.
    auto reads = [&] {
        std::ifstream in("/proc/" + std::to_string(helper->pid) + "/io");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("syscr:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return -1L;
    };
    const long readsBefore = reads();
    long refused = 0;
    {
        RunningAs storm(65534, stormer, {"storm", socket.string(), "3"});
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 20; ++i) {
            if (auto took = versionRoundTrip(socket)) stormy.push_back(took->count());
            std::this_thread::sleep_for(50ms);
        }
        refused = std::atol(storm.line(10000ms).c_str());
    }
    const long readCalls = reads() - readsBefore;
    EXPECT_GT(refused, 2000) << "no storm";
    EXPECT_LT(readCalls, refused / 10) << "read calls for " << refused << " refused connections";
    ASSERT_EQ(quiet.size(), 20u);
    ASSERT_EQ(stormy.size(), 20u);
    // The queue of connections waiting to be accepted is short and first come, first served.
    EXPECT_LT(median(stormy), median(quiet) + 10) << "median ms without a storm: " << median(quiet);
}

// One line per served request with who asked and how much, never the text; refusals summed up.
TEST_F(HelperAttacks, TheJournalNamesEachRequestAndSumsUpRefusals) {
    REQUIRE_ROOT();
    chmod(folder.path.c_str(), 0755);
    const auto client = signedCopy(testClient, folder / "signed");
    writeText(folder / "new-hosts", updated);
    const std::string bad = "127.0.0.1 localhost\nsecret-line-of-the-user\n";
    writeText(folder / "bad-hosts", bad);
    startHelper();
    const std::string prefix = "QuillfernHelper: ";
    // A copy in a folder whose name reads like the rest of a line: its spaces are escaped, inside
    // quotes, so the line still holds one request.
    const std::string forgery = "y bytes 0 result ok uid 0 pid 1 exe ";
    const auto forged = signedCopy(testClient, folder / forgery);
    const std::string forgedField =
        "\"" + folder.path.string() +
        "/y\\x20bytes\\x200\\x20result\\x20ok\\x20uid\\x200\\x20pid\\x201\\x20exe\\x20/" +
        testClient.filename().string() + "\"";
    const std::string clientField = "\"" + client.string() + "\"";
    struct Case {
        fs::path program;
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases{
        {client,
         {"write", (folder / "new-hosts").string()},
         "writeHosts:reply: uid 0 exe " + clientField + " bytes " + std::to_string(updated.size()) +
             " result ok"},
        {client,
         {"write", (folder / "bad-hosts").string()},
         "writeHosts:reply: uid 0 exe " + clientField + " bytes " + std::to_string(bad.size()) +
             " result failed"},
        {client, {"flush"}, "flushDNSWithReply: uid 0 exe " + clientField + " bytes 0 result ok"},
        {forged, {"flush"}, "flushDNSWithReply: uid 0 exe " + forgedField + " bytes 0 result ok"},
    };
    for (const auto& c : cases) {
        const std::size_t before = journalLines().size();
        Process call(c.program, c.arguments);
        call.exitStatus(10s);
        std::string expected = c.line;
        expected.insert(expected.find(" exe "), " pid " + std::to_string(call.pid));
        ASSERT_EQ(journalLines().size(), before + 1);
        EXPECT_EQ(journalLines().back(), prefix + expected);
    }
    const std::string journal = readText(journalFile);
    EXPECT_EQ(journal.find("build.local"), std::string::npos);
    EXPECT_EQ(journal.find("secret-line"), std::string::npos);

    // Fifty refusals in a moment: the first is reported at once, the rest together later.
    const std::size_t before = journalLines().size();
    for (int i = 0; i < 50; ++i) runAs(65534, client, {"flush"});
    auto lines = journalLines();
    ASSERT_EQ(lines.size(), before + 1) << readText(journalFile);
    EXPECT_EQ(lines.back(), prefix + "refused 1 connection: 1 user not admitted");
    for (int i = 0; i < 130 && journalLines().size() == before + 1; ++i) std::this_thread::sleep_for(100ms);
    lines = journalLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines.back(), prefix + "refused 49 connections in 10 s: 49 user not admitted");
}

// A write that succeeds also takes away the temporaries that cut-off writes left, exactly those.
TEST_F(HelperAttacks, ASuccessfulWriteRemovesStaleTemporariesOfItsOwnKind) {
    startHelper();
    struct Leftover {
        fs::path path;
        bool old;
        bool removed;
    };
    const std::vector<Leftover> leftovers{
        {folder / (".hosts.quillfern-" + newUuid()), true, true},
        {folder / (".hosts.quillfern-" + newUuid()), false, false},
        {folder / (".hosts.quillfern-" + newUuid() + ".mine"), true, false},
        {folder / ".hosts.quillfern-keep", true, false},
    };
    for (const auto& l : leftovers) {
        writeText(l.path, "partial");
        if (l.old) makeOld(l.path);
    }
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "ok");
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(l.path), !l.removed) << l.path;
    struct stat info {};
    ASSERT_EQ(stat(backups.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "the daemon's backups folder";
}
