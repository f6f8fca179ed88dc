#include "quillfern/platform/XpcListener.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "XpcSocket.hpp"

// Older kernel headers lack it; where the value is the generic one it is known all the same, and
// a kernel without it (before 6.5) refuses the option at run time.
#if defined(SO_PEERPIDFD)
#define QUILLFERN_SO_PEERPIDFD SO_PEERPIDFD
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__riscv)
#define QUILLFERN_SO_PEERPIDFD 77
#endif

namespace quillfern::xpc {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The socket of one accepted connection, shared with reply callbacks that may outlive the loop.
struct Link {
    std::mutex lock;
    int fd;
    uid_t uid;
    bool closed = false;

    Link(int fd, uid_t uid) : fd(fd), uid(uid) {}

    bool write(std::string_view bytes) {
        std::lock_guard guard(lock);
        return !closed && detail::sendAll(fd, bytes);
    }
    void shutdownNow() {
        std::lock_guard guard(lock);
        if (!closed) ::shutdown(fd, SHUT_RDWR);
    }
    void close() {
        std::lock_guard guard(lock);
        if (!closed) ::close(fd);
        closed = true;
    }
};

// Why connections were refused, for the journal's summary.
enum class Refusal { notAdmitted, overShare, busy, failedCheck, otherSender, noThread };
constexpr std::array<const char*, 6> refusalNames{"user not admitted",     "over the user's share",
                                                  "no free connection",    "peer check failed",
                                                  "another process spoke", "no thread"};

// The pidfd of the process that connected, where the kernel offers one (6.5 and later): it keeps
// naming that process when its pid is given to another. -1 when the kernel has none to give;
// nothing when the process is gone already.
std::optional<int> peerPidfd(int fd) {
#ifdef QUILLFERN_SO_PEERPIDFD
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (getsockopt(fd, SOL_SOCKET, QUILLFERN_SO_PEERPIDFD, &pidfd, &length) == 0 && length == sizeof pidfd)
        return pidfd;
    if (errno != ENOPROTOOPT) return std::nullopt;
#else
    (void)fd;
#endif
    return -1;
}

// Now in the clock ticks that /proc/<pid>/stat counts start times in (since boot).
unsigned long long ticksSinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long hz = sysconf(_SC_CLK_TCK);
    const auto perTick = 1000000000ULL / static_cast<unsigned long long>(hz > 0 ? hz : 100);
    return (static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
            static_cast<unsigned long long>(now.tv_nsec)) /
           perTick;
}

// Whether the process behind the pidfd has not been reaped yet, so its pid is still its own.
bool stillRunning(int pidfd) {
    if (syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0) return true;
    return errno == EPERM;  // there, but not ours to signal
}

// Sets the mode of the socket the folder holds under the name. The entry is found without
// following a link and changed through a descriptor of its own, so no path is looked up that
// could lead to another file meanwhile. 0, or the error number.
int setSocketMode(int folder, const std::string& name, mode_t mode) {
    const int entry = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) return errno;
    struct stat info {};
    int error = 0;
    if (fstat(entry, &info) != 0)
        error = errno;
    else if (!S_ISSOCK(info.st_mode))
        error = ENOTSOCK;
    else if (chmod(("/proc/self/fd/" + std::to_string(entry)).c_str(), mode) != 0)
        error = errno;
    close(entry);
    return error;
}

}  // namespace

int listenOn(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const std::string name = path.filename().native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (text.empty() || text.size() >= sizeof address.sun_path) fail(ENAMETOOLONG, text);
    if (name.empty() || name == "." || name == "..") fail(EINVAL, text);

    // Everything below acts on this folder through its descriptor, wherever its path leads later.
    // Whoever else could add, rename or remove entries in it could put a link in place of the
    // socket, or the socket in place of something else.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    const int folder = open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) fail(errno, parent.native());
    struct FolderCloser {
        int fd;
        ~FolderCloser() { close(fd); }
    } closer{folder};
    struct stat info {};
    if (fstat(folder, &info) != 0) fail(errno, parent.native());
    if (info.st_uid != 0 && info.st_uid != geteuid())
        fail(EPERM, text + ": " + parent.native() + " belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        fail(EPERM, text + ": others may write in " + parent.native());

    const std::string inFolder = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (inFolder.size() >= sizeof address.sun_path) fail(ENAMETOOLONG, text);
    std::memcpy(address.sun_path, inFolder.c_str(), inFolder.size() + 1);

    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(info.st_mode)) fail(EEXIST, text);
        int probe = detail::connectTo(inFolder, false);
        if (probe >= 0) {
            close(probe);
            fail(EADDRINUSE, text);
        }
        unlinkat(folder, name.c_str(), 0);
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(errno, "socket");
    auto failed = [&](int error) {
        close(fd);
        fail(error, text);
    };
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failed(errno);
    // Every local user may connect: the peer check decides who is served.
    if (int error = setSocketMode(folder, name, 0666)) failed(error);
    if (listen(fd, waitingConnections) != 0) failed(errno);
    return fd;
}

std::optional<int> systemdSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (pid == nullptr || count == nullptr) return std::nullopt;
    const bool forUs = std::strtol(pid, nullptr, 10) == static_cast<long>(getpid());
    const long fds = std::strtol(count, nullptr, 10);
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!forUs || fds < 1) return std::nullopt;

    constexpr int fd = 3;  // the first passed descriptor
    int type = 0, listening = 0, domain = 0;
    socklen_t length = sizeof(int);
    bool ok = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
    length = sizeof(int);
    ok = ok && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 1;
    length = sizeof(int);
    ok = ok && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
    if (!ok)
        throw std::runtime_error("systemd passed a descriptor that is not a listening Unix stream socket");
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

bool dispatch(QuillfernHelperProtocol& object, const Request& request, std::function<void(Reply)> reply) {
    using P = QuillfernHelperProtocol;
    const auto& args = request.arguments;
    if (request.selector == P::versionSelector && args.empty()) {
        object.versionWithReply([reply](std::string version) { reply(Reply{std::move(version)}); });
        return true;
    }
    if (request.selector == P::writeHostsSelector && args.size() == 1 && args[0].has_value()) {
        object.writeHosts(*args[0],
                          [reply](std::optional<std::string> message) { reply(Reply{std::move(message)}); });
        return true;
    }
    if (request.selector == P::flushDNSSelector && args.empty()) {
        object.flushDNSWithReply(
            [reply](std::optional<std::string> message) { reply(Reply{std::move(message)}); });
        return true;
    }
    return false;
}

bool isRootOrMember(uid_t uid, const std::string& group) {
    if (uid == 0) return true;
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd account{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr) return false;

    hint = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    ::group entry{};
    ::group* groupFound = nullptr;
    while ((error = getgrnam_r(group.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &groupFound)) ==
               ERANGE &&
           groupBuffer.size() < (1u << 20)) {
        groupBuffer.resize(groupBuffer.size() * 2);
    }
    if (error != 0 || groupFound == nullptr) return false;
    const gid_t wanted = entry.gr_gid;
    if (account.pw_gid == wanted) return true;

    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    while (getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()) || count > 65536) return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == wanted) return true;
    }
    return false;
}

struct Listener::State {
    int listeningSocket;
    int wake[2] = {-1, -1};  // written once to stop the accept loop
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> requirement;
    std::optional<std::string> admittedGroup;
    ListenerLimits limits;
    ThreadStarter startThread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    Delegate delegate;
    std::function<void(const std::string&)> journal;
    bool stopping = false;
    std::set<std::shared_ptr<Link>> links;
    std::size_t running = 0;                        // connections being served
    std::size_t runningForOthers = 0;               // of those, not root's
    std::unordered_map<uid_t, std::size_t> byUser;  // of those, each user's but root's
    std::thread acceptor;

    // The accept thread's own: the last answers of the user database.
    struct Admission {
        bool admitted;
        std::chrono::steady_clock::time_point decided;
    };
    std::unordered_map<uid_t, Admission> admissions;

    // Refusals not yet reported, and when the last report went out.
    std::array<std::size_t, refusalNames.size()> refusals{};
    std::optional<std::chrono::steady_clock::time_point> lastSummary;

    void acceptLoop();
    void admit(int fd);
    bool admitted(uid_t uid, const std::string& group);
    void serve(const std::shared_ptr<Link>& link, const codesign::Peer& peer,
               std::chrono::steady_clock::time_point accepted, unsigned long long acceptedTicks);
    void ended(const std::shared_ptr<Link>& link);
    void refused(Refusal why);
    // The summary line when one is due (or forced and anything is pending); call with lock held.
    std::optional<std::string> takeSummary(bool force);
    void report(std::optional<std::string> line);
    // How long the accept loop may sleep before a pending summary is due; -1: no limit.
    int summaryWait();
};

void Listener::State::refused(Refusal why) {
    std::optional<std::string> line;
    {
        std::lock_guard guard(lock);
        ++refusals[static_cast<std::size_t>(why)];
        line = takeSummary(false);
    }
    report(std::move(line));
}

std::optional<std::string> Listener::State::takeSummary(bool force) {
    const auto now = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (auto count : refusals) total += count;
    if (total == 0 || !journal) return std::nullopt;
    if (lastSummary && now - *lastSummary < limits.refusalSummaryTime && !force) return std::nullopt;
    std::string line = "refused " + std::to_string(total) + (total == 1 ? " connection" : " connections");
    if (lastSummary) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *lastSummary).count();
        line += " in " + std::to_string(seconds) + " s";
    }
    const char* separator = ": ";
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (refusals[i] == 0) continue;
        line += separator + std::to_string(refusals[i]) + " " + refusalNames[i];
        separator = ", ";
    }
    refusals.fill(0);
    lastSummary = now;
    return line;
}

void Listener::State::report(std::optional<std::string> line) {
    if (!line) return;
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard guard(lock);
        sink = journal;
    }
    if (sink) sink(*line);
}

int Listener::State::summaryWait() {
    std::lock_guard guard(lock);
    std::size_t total = 0;
    for (auto count : refusals) total += count;
    if (total == 0 || !lastSummary) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *lastSummary + limits.refusalSummaryTime - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60000));
}

bool Listener::State::admitted(uid_t uid, const std::string& group) {
    if (uid == 0) return true;
    const auto now = std::chrono::steady_clock::now();
    std::chrono::milliseconds memory;
    {
        std::lock_guard guard(lock);
        memory = limits.admissionMemory;
    }
    if (auto known = admissions.find(uid); known != admissions.end() && now - known->second.decided < memory)
        return known->second.admitted;
    // Many users at once would otherwise grow the map without end; forgetting costs only lookups.
    if (admissions.size() >= 4096) admissions.clear();
    const bool answer = isRootOrMember(uid, group);
    admissions[uid] = {answer, std::chrono::steady_clock::now()};
    return answer;
}

void Listener::State::acceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listeningSocket, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waits, 2, summaryWait()) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents == 0) {
            std::optional<std::string> line;
            {
                std::lock_guard guard(lock);
                line = takeSummary(false);
            }
            report(std::move(line));
            continue;
        }
        int fd = accept4(listeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            {
                std::lock_guard guard(lock);
                if (stopping) return;
            }
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of resources for now; the queue keeps the peers waiting.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        {
            std::lock_guard guard(lock);
            if (stopping) {
                close(fd);
                return;
            }
        }
        admit(fd);
    }
}

// Decides at once, on this thread, whether the connection gets one of the few serving threads.
void Listener::State::admit(int fd) {
    const auto accepted = std::chrono::steady_clock::now();
    std::shared_ptr<Link> link;
    try {
        auto peer = detail::peerOf(fd);
        std::optional<std::string> group;
        {
            std::lock_guard guard(lock);
            group = admittedGroup;
        }
        // The kernel vouches for the user; nothing of the peer's is opened for anyone else.
        if (!peer || (group && !admitted(peer->uid, *group))) {
            close(fd);
            refused(Refusal::notAdmitted);
            return;
        }
        link = std::make_shared<Link>(fd, peer->uid);
        std::optional<Refusal> full;
        {
            std::lock_guard guard(lock);
            const std::size_t forOthers =
                limits.maxConnections - std::min(limits.keptForRoot, limits.maxConnections);
            if (running >= limits.maxConnections) {
                full = Refusal::busy;
            } else if (peer->uid != 0 && byUser[peer->uid] >= limits.perUserConnections) {
                full = Refusal::overShare;
            } else if (peer->uid != 0 && runningForOthers >= forOthers) {
                full = Refusal::busy;
            } else {
                links.insert(link);
                ++running;
                if (peer->uid != 0) {
                    ++runningForOthers;
                    ++byUser[peer->uid];
                }
            }
            if (full && peer->uid != 0 && byUser[peer->uid] == 0) byUser.erase(peer->uid);
        }
        if (full) {
            link->close();
            refused(*full);
            return;
        }
        ThreadStarter starter;
        {
            std::lock_guard guard(lock);
            starter = startThread;
        }
        starter([this, link, peer = *peer, accepted, acceptedTicks = ticksSinceBoot()] {
            serve(link, peer, accepted, acceptedTicks);
            ended(link);
        });
    } catch (const std::exception&) {
        // No thread (or no memory) for this one: it alone is closed, the listener goes on.
        if (!link) {
            close(fd);
            return;
        }
        ended(link);
        refused(Refusal::noThread);
    }
}

void Listener::State::ended(const std::shared_ptr<Link>& link) {
    link->close();
    std::lock_guard guard(lock);
    if (links.erase(link) != 0) {
        --running;
        if (link->uid != 0) {
            --runningForOthers;
            if (--byUser[link->uid] == 0) byUser.erase(link->uid);
        }
    }
    changed.notify_all();
}

void Listener::State::serve(const std::shared_ptr<Link>& link, const codesign::Peer& peer,
                            std::chrono::steady_clock::time_point accepted,
                            unsigned long long acceptedTicks) {
    std::optional<std::string> required;
    Delegate ask;
    ListenerLimits times;
    {
        std::lock_guard guard(lock);
        required = requirement;
        ask = delegate;
        times = limits;
    }
    const int on = 1;
    const timeval sendLimit{static_cast<time_t>(times.sendTime.count() / 1000),
                            static_cast<suseconds_t>(times.sendTime.count() % 1000 * 1000)};
    // Every message must carry its sender, to be matched with the process that was checked.
    if (setsockopt(link->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        setsockopt(link->fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit) != 0) {
        return;
    }
    const auto deadline = accepted + times.peerCheckTime;

    // The process is pinned by its start time (a pid that comes back belongs to a later process),
    // and by a pidfd where there is one; both are checked again after the signature and with
    // every request.
    const auto offered = peerPidfd(link->fd);
    const int pidfd = offered.value_or(-1);
    struct PidfdCloser {
        int fd;
        ~PidfdCloser() {
            if (fd >= 0) close(fd);
        }
    } closer{pidfd};
    auto started = codesign::startTimeOf(peer.pid);
    // A process started after the connection came is not the one that made it (its pid came back).
    if (!offered || (started && *started > acceptedTicks + 1)) started.reset();
    auto stillThePeer = [&] {
        return started && codesign::startTimeOf(peer.pid) == started && codesign::sharesNamespaces(peer) &&
               (pidfd < 0 || stillRunning(pidfd));
    };
    if (!stillThePeer() || (required && !codesign::checkPeer(peer, *required, deadline))) {
        refused(Refusal::failedCheck);
        return;
    }
    const auto executable = codesign::executableOf(peer.pid);
    if (!stillThePeer()) {
        refused(Refusal::failedCheck);
        return;
    }

    ExportedConnection connection(peer, executable.value_or(std::filesystem::path()));
    if (!ask || !ask(connection) || !connection.resumed() || !connection.exportedObject()) return;
    auto object = connection.exportedObject();

    // A client speaks only after the hello. Anything already sent came before the check, maybe
    // from code that ran in the process before it became what was checked.
    if (std::chrono::steady_clock::now() > deadline || detail::hasPendingInput(link->fd)) {
        // A peer that merely hung up (a probe) is no refusal worth reporting.
        char byte = 0;
        if (recv(link->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ||
            std::chrono::steady_clock::now() > deadline)
            refused(Refusal::failedCheck);
        return;
    }
    const Interface& exported = connection.exportedInterface();
    if (!link->write(encode(Hello{exported.name, exported.version}))) return;

    const auto endOfLife = accepted + times.lifetime;
    detail::MessageReader reader(link->fd, {times.quietTime, times.frameTime});
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            endOfLife - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        reader.setTimes({std::min(times.quietTime, left), times.frameTime});
        detail::Incoming incoming = reader.next(/*wantSender=*/true);
        if (incoming.status != detail::Incoming::Status::message) return;
        if (!incoming.sender || incoming.sender->pid != peer.pid || incoming.sender->uid != peer.uid ||
            !stillThePeer()) {
            refused(Refusal::otherSender);
            return;
        }
        const auto* request = std::get_if<Request>(&incoming.message);
        if (request == nullptr) return;

        // Each reply goes out once, even if the object were to answer twice.
        auto answered = std::make_shared<std::once_flag>();
        auto reply = [link, answered](Reply r) {
            std::call_once(*answered, [&] {
                std::string frame;
                try {
                    frame = encode(r);
                } catch (const std::length_error&) {
                    link->shutdownNow();
                    return;
                }
                if (!link->write(frame)) link->shutdownNow();
            });
        };
        if (!dispatch(*object, *request, reply)) return;
    }
}

Listener::Listener(int listeningSocket) : state(std::make_shared<State>()) {
    state->listeningSocket = listeningSocket;
    // Non-blocking, so a peer that gives up between poll and accept can't stall the loop.
    fcntl(listeningSocket, F_SETFL, fcntl(listeningSocket, F_GETFL) | O_NONBLOCK);
    if (pipe2(state->wake, O_CLOEXEC) != 0) fail(errno, "pipe");
}

Listener::~Listener() {
    {
        std::lock_guard guard(state->lock);
        state->stopping = true;
        for (const auto& link : state->links) link->shutdownNow();
    }
    const char stop = 1;
    while (write(state->wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    if (state->acceptor.joinable()) state->acceptor.join();
    std::unique_lock guard(state->lock);
    state->changed.wait(guard, [&] { return state->running == 0; });
    guard.unlock();
    close(state->listeningSocket);
    close(state->wake[0]);
    close(state->wake[1]);
}

void Listener::setConnectionRequirement(std::string requirement) {
    std::lock_guard guard(state->lock);
    state->requirement = std::move(requirement);
}

void Listener::setAdmittedGroup(std::string group) {
    std::lock_guard guard(state->lock);
    state->admittedGroup = std::move(group);
}

void Listener::setLimits(ListenerLimits limits) {
    std::lock_guard guard(state->lock);
    state->limits = limits;
}

void Listener::setJournal(std::function<void(const std::string& line)> journal) {
    std::lock_guard guard(state->lock);
    state->journal = std::move(journal);
}

void Listener::setThreadStarter(ThreadStarter starter) {
    std::lock_guard guard(state->lock);
    state->startThread = std::move(starter);
}

void Listener::setDelegate(Delegate delegate) {
    std::lock_guard guard(state->lock);
    state->delegate = std::move(delegate);
}

void Listener::resume() {
    if (state->acceptor.joinable()) return;
    state->acceptor = std::thread([s = state.get()] { s->acceptLoop(); });
}

}  // namespace quillfern::xpc
