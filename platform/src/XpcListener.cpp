#include "quillfern/platform/XpcListener.hpp"

#include <fcntl.h>
#include <poll.h>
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

struct Listener::State {
    int listeningSocket;
    int wake[2] = {-1, -1};  // written once to stop the accept loop
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> requirement;
    Delegate delegate;
    bool stopping = false;
    std::set<std::shared_ptr<Link>> links;
    int running = 0;  // connection threads alive
    std::thread acceptor;

    void acceptLoop();
    void serve(const std::shared_ptr<Link>& link);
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
        auto link = std::make_shared<Link>(fd);
        {
            std::lock_guard guard(lock);
            if (stopping) {
                link->close();
                return;
            }
            links.insert(link);
            ++running;
        }
        std::thread([this, link] {
            serve(link);
            link->close();
            std::lock_guard guard(lock);
            links.erase(link);
            --running;
            changed.notify_all();
        }).detach();
    }
}

void Listener::State::serve(const std::shared_ptr<Link>& link) {
    auto peer = detail::peerOf(link->fd);
    if (!peer) return;
    std::optional<std::string> required;
    Delegate ask;
    {
        std::lock_guard guard(lock);
        required = requirement;
        ask = delegate;
    }
    if (required && !codesign::checkPeer(*peer, *required)) return;

    ExportedConnection connection(*peer);
    if (!ask || !ask(connection) || !connection.resumed() || !connection.exportedObject()) return;
    auto object = connection.exportedObject();

    if (!link->write(encode(Hello{}))) return;
    detail::MessageReader reader(link->fd);
    for (;;) {
        detail::Incoming incoming = reader.next();
        if (incoming.status != detail::Incoming::Status::message) return;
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

void Listener::setDelegate(Delegate delegate) {
    std::lock_guard guard(state->lock);
    state->delegate = std::move(delegate);
}

void Listener::resume() {
    if (state->acceptor.joinable()) return;
    state->acceptor = std::thread([s = state.get()] { s->acceptLoop(); });
}

}  // namespace quillfern::xpc
