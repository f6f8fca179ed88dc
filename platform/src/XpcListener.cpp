#include "quillfern/platform/XpcListener.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "XpcSocket.hpp"

namespace quillfern::xpc {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The socket of one accepted connection, shared with reply callbacks that may outlive the loop.
struct Link {
    std::mutex lock;
    int fd;
    bool closed = false;

    explicit Link(int fd) : fd(fd) {}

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

}  // namespace

int listenOn(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) fail(ENAMETOOLONG, text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

    struct stat info {};
    if (lstat(text.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) fail(EEXIST, text);
        int probe = detail::connectTo(path, false);
        if (probe >= 0) {
            close(probe);
            fail(EADDRINUSE, text);
        }
        unlink(text.c_str());
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(errno, "socket");
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(text.c_str(), 0666) != 0 || listen(fd, SOMAXCONN) != 0) {
        int saved = errno;
        close(fd);
        fail(saved, text);
    }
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
    bool stopping = false;
    std::set<std::shared_ptr<Link>> links;
    std::size_t running = 0;  // connections being served
    std::thread acceptor;

    void acceptLoop();
    void admit(int fd);
    void serve(const std::shared_ptr<Link>& link, const codesign::Peer& peer,
               std::chrono::steady_clock::time_point accepted);
    void ended(const std::shared_ptr<Link>& link);
};

void Listener::State::acceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listeningSocket, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents == 0) continue;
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
        if (!peer || (group && !isRootOrMember(peer->uid, *group))) {
            close(fd);
            return;
        }
        link = std::make_shared<Link>(fd);
        {
            std::lock_guard guard(lock);
            if (running >= limits.maxConnections) {
                link->close();
                return;
            }
            links.insert(link);
            ++running;
        }
        ThreadStarter starter;
        {
            std::lock_guard guard(lock);
            starter = startThread;
        }
        starter([this, link, peer = *peer, accepted] {
            serve(link, peer, accepted);
            ended(link);
        });
    } catch (const std::exception&) {
        // No thread (or no memory) for this one: it alone is closed, the listener goes on.
        if (!link) {
            close(fd);
            return;
        }
        ended(link);
    }
}

void Listener::State::ended(const std::shared_ptr<Link>& link) {
    link->close();
    std::lock_guard guard(lock);
    if (links.erase(link) != 0) --running;
    changed.notify_all();
}

void Listener::State::serve(const std::shared_ptr<Link>& link, const codesign::Peer& peer,
                            std::chrono::steady_clock::time_point accepted) {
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
    if (required && !codesign::checkPeer(peer, *required, deadline)) return;

    ExportedConnection connection(peer);
    if (!ask || !ask(connection) || !connection.resumed() || !connection.exportedObject()) return;
    auto object = connection.exportedObject();

    // A client speaks only after the hello. Anything already sent came before the check, maybe
    // from code that ran in the process before it became what was checked.
    if (std::chrono::steady_clock::now() > deadline || detail::hasPendingInput(link->fd)) return;
    const Interface& exported = connection.exportedInterface();
    if (!link->write(encode(Hello{exported.name, exported.version}))) return;

    detail::MessageReader reader(link->fd, {times.quietTime, times.frameTime});
    for (;;) {
        detail::Incoming incoming = reader.next(/*wantSender=*/true);
        if (incoming.status != detail::Incoming::Status::message) return;
        if (!incoming.sender || incoming.sender->pid != peer.pid || incoming.sender->uid != peer.uid) return;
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
