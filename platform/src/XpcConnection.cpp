/*
 * Client side of a framed request/reply link over a Unix socket. resume starts one thread that
 * connects, checks the peer's hello, and then sends queued requests one at a time, waiting for
 * each reply before sending the next. The shared fields live in a State held by shared_ptr, which
 * the thread also holds, so the State outlives a destroyed Connection. send queues a request under
 * the lock and wakes the thread. When the link ends for any reason, finish runs the invalidation
 * handler once and fails every request still queued; a send after that fails at once.
 */
#include "quillfern/platform/XpcConnection.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "XpcSocket.hpp"
#include "quillfern/platform/CodeSign.hpp"

namespace quillfern::xpc {

// A serviceName of "x.helper" gives "/run/x.helper.sock".
std::filesystem::path defaultSocketPath(std::string_view serviceName) {
    return "/run/" + std::string(serviceName) + ".sock";
}

struct Connection::State {
    struct Pending {
        Request request;
        ReplyHandler reply;
        ErrorHandler error;
    };

    std::filesystem::path path;
    std::optional<std::string> requirement;
    std::optional<std::string> interfaceName;

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> invalidationHandler;
    std::function<void()> interfaceHandler;
    std::deque<Pending> pending;
    bool invalidated = false;
    bool finished = false;  // the invalidation handler has been taken; nothing more will run
    int fd = -1;            // while connected; shut down by invalidate() to wake a blocked read

    // Shutting the socket down makes a read blocked in serve return, and the notify wakes serve if
    // it is waiting for a request; together they end run promptly.
    void invalidate() {
        std::lock_guard guard(lock);
        invalidated = true;
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
        changed.notify_all();
    }

    void run();
    int connect();
    bool handshake(int socket);
    // Sends the queued requests one by one; returns when the link ends or is invalidated.
    void serve(int socket);
    void finish();
};

bool Connection::State::handshake(int socket) {
    detail::MessageReader reader(socket);
    detail::Incoming incoming = reader.next(/*wantSender=*/true);
    const auto* hello = std::get_if<Hello>(&incoming.message);
    // The first message must be a hello. When a requirement is set, the sender identity from the
    // same read is checked against it.
    if (incoming.status != detail::Incoming::Status::message || hello == nullptr) return false;
    if (requirement && !codesign::checkPeer(*incoming.sender, *requirement)) return false;
    if (interfaceName && hello->interface != *interfaceName) {
        std::function<void()> onMismatch;
        {
            std::lock_guard guard(lock);
            // The interface handler is taken out so that it runs at most once, and it is called
            // outside the lock.
            onMismatch = std::move(interfaceHandler);
            interfaceHandler = nullptr;
        }
        if (onMismatch) onMismatch();
        return false;
    }
    return true;
}

void Connection::State::serve(int socket) {
    detail::MessageReader reader(socket);
    for (;;) {
        Pending next;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return invalidated || !pending.empty(); });
            if (invalidated) return;
            next = std::move(pending.front());
            pending.pop_front();
        }

        // A request too large to encode fails on its own, and the link goes on with the next
        // request.
        std::string frame;
        try {
            frame = encode(next.request);
        } catch (const std::length_error& error) {
            next.error(error.what());
            continue;
        }
        // After a failed send, or any outcome other than a Reply, serve returns and run closes the
        // socket; finish then fails the requests still queued.
        if (!detail::sendAll(socket, frame)) {
            next.error(detail::errorText(errno));
            return;
        }

        detail::Incoming reply = reader.next();
        using Status = detail::Incoming::Status;
        switch (reply.status) {
            case Status::message:
                if (const auto* r = std::get_if<Reply>(&reply.message)) {
                    next.reply(*r);
                    continue;
                }
                next.error("The helper sent something other than a reply.");
                return;
            case Status::closed:
                next.error("The connection was closed before a reply came.");
                return;
            case Status::failed:
                next.error(detail::errorText(reply.error));
                return;
            case Status::malformed:
            case Status::tooLarge:
                next.error("The reply could not be read.");
                return;
            case Status::timedOut:
                next.error("No reply came in time.");
                return;
        }
    }
}

// Waits for room on a service whose queue is full (a storm of other connections fills it), in
// short turns so that invalidation ends the wait: tries again until invalidated. Each turn is a
// new try, with no place kept in the kernel's queue.
int Connection::State::connect() {
    for (;;) {
        int socket =
            detail::connectTo(path, /*passCredentials=*/true, /*wait=*/true, std::chrono::milliseconds(200));
        // EAGAIN means the service's queue is full. Success, or any other failure, ends the loop.
        if (socket >= 0 || errno != EAGAIN) return socket;
        std::lock_guard guard(lock);
        if (invalidated) {
            errno = ECANCELED;
            return -1;
        }
    }
}

void Connection::State::run() {
    int socket = connect();
    if (socket >= 0) {
        bool stop = false;
        {
            std::lock_guard guard(lock);
            // invalidate may have come during connect. fd is published only when it didn't, so a
            // later invalidate can shut this socket down.
            if (invalidated) {
                stop = true;
            } else {
                fd = socket;
            }
        }
        if (!stop && handshake(socket)) serve(socket);
        {
            std::lock_guard guard(lock);
            // fd is cleared before the close, so invalidate never shuts down a descriptor number
            // that may have been reused.
            fd = -1;
        }
        close(socket);
    }
    finish();
}

void Connection::State::finish() {
    std::function<void()> onInvalid;
    std::deque<Pending> unsent;
    {
        std::lock_guard guard(lock);
        // finished is set under the same lock that send checks, so every request is either queued
        // before the swap and failed here, or failed by send itself.
        invalidated = true;
        finished = true;
        onInvalid = std::move(invalidationHandler);
        invalidationHandler = nullptr;
        interfaceHandler = nullptr;
        unsent.swap(pending);
    }
    // Outside the lock: the handlers may call back into this connection, and dropping them may
    // release the last owner of the connection.
    if (onInvalid) onInvalid();
    for (auto& p : unsent) p.error("The connection was invalidated.");
    unsent.clear();
    // Dropping the handler after it has run releases what it captured, outside the lock.
    onInvalid = nullptr;
}

Connection::Connection(std::filesystem::path socketPath) : state(std::make_shared<State>()) {
    state->path = std::move(socketPath);
}

Connection::~Connection() {
    invalidate();
    if (thread.joinable()) {
        // When the destructor runs on the connection's own thread, joining would wait on itself.
        // The thread is detached instead and keeps State alive through its own shared_ptr.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void Connection::setPeerRequirement(std::string requirement) {
    std::lock_guard guard(state->lock);
    state->requirement = std::move(requirement);
}

void Connection::setRemoteObjectInterface(std::string interfaceName) {
    std::lock_guard guard(state->lock);
    state->interfaceName = std::move(interfaceName);
}

void Connection::setInterfaceHandler(std::function<void()> handler) {
    std::lock_guard guard(state->lock);
    state->interfaceHandler = std::move(handler);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard guard(state->lock);
    state->invalidationHandler = std::move(handler);
}

void Connection::resume() {
    // After the first call, resume does nothing.
    if (thread.joinable()) return;
    thread = std::thread([s = state] { s->run(); });
}

void Connection::send(Request request, ReplyHandler replyHandler, ErrorHandler errorHandler) {
    std::unique_lock guard(state->lock);
    if (state->finished) {
        // Already over: nothing would run the handler later.
        guard.unlock();
        errorHandler("The connection was invalidated.");
        return;
    }
    state->pending.push_back({std::move(request), std::move(replyHandler), std::move(errorHandler)});
    state->changed.notify_all();
}

void Connection::invalidate() {
    state->invalidate();
}

void Connection::waitUntilEnded() {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

}  // namespace quillfern::xpc
