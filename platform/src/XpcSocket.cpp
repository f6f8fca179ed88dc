/*
 * Opens, writes to and reads from Unix stream sockets that carry framed messages, optionally
 * tagged with the sending process's credentials. connectTo builds the address and socket, and sets
 * credential passing and a send time limit that lasts only for the connect. MessageReader::next
 * loops: it asks its FrameReader for a whole frame, and when more bytes are needed it waits under
 * the quiet or frame limit, receives with recvmsg, notes who sent the bytes, then appends them.
 * The sender state persists in the reader between calls while bytes stay buffered.
 */
#include "XpcSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillfern::xpc::detail {

int connectTo(const std::filesystem::path& path, bool passCredentials, bool wait,
              std::chrono::milliseconds waitLimit) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must also hold the terminating zero, so a path whose size equals the array size is
    // rejected, as is an empty one, both with ENAMETOOLONG.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    int on = 1;
    // Set before connecting, so every byte the peer sends carries its credentials.
    if (passCredentials && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        // close may overwrite errno, so it is saved and restored and the caller sees the
        // setsockopt error.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // A Unix connect waits for room in the service's queue at most the send time limit.
    const bool limited = wait && waitLimit.count() > 0;
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    const timeval limit{static_cast<time_t>(waitLimit.count() / 1000),
                        static_cast<suseconds_t>(waitLimit.count() % 1000 * 1000)};
    if (limited && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // Interrupted connects are retried; any other failure closes the socket and returns -1.
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // A Unix stream connect completes at once (or fails with EAGAIN): reads and writes block again.
    if (!wait) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (limited) {
        const timeval none{};
        // Left on, the limit would cut a big write short.
        if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
    }
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure. If send takes 40 of 100 bytes,
        // the next pass sends the remaining 60.
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<codesign::Peer> peerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A pid of zero or less is treated as no peer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
        return std::nullopt;
    }
    return codesign::Peer{credentials.pid, credentials.uid};
}

bool MessageReader::waitForData(std::chrono::steady_clock::time_point since) {
    // While a frame is partly buffered the frame limit applies, otherwise the quiet limit. With no
    // limit this returns at once, and the following recvmsg blocks.
    const auto& limit = frames.midFrame() ? times.frame : times.quiet;
    if (!limit) return true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            since + *limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        // Each poll waits at most 60000 ms. Timeouts and EINTR loop back and recompute what is
        // left, so a 150000 ms limit takes three polls.
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // let the read report it
    }
}

Incoming MessageReader::next(bool wantSender) {
    Incoming incoming;
    std::string payload;
    char buffer[65536];
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        switch (frames.next(payload)) {
            case FrameReader::Status::tooLarge:
                incoming.status = Incoming::Status::tooLarge;
                return incoming;
            case FrameReader::Status::frame: {
                auto message = decodePayload(payload);
                // The frame is rejected if it does not decode, if its bytes came from differing
                // senders, or if credentials were wanted but none arrived.
                if (!message || mixedSenders || (wantSender && !bufferedSender)) {
                    incoming.status = Incoming::Status::malformed;
                    return incoming;
                }
                incoming.status = Incoming::Status::message;
                incoming.message = std::move(*message);
                incoming.sender = bufferedSender;
                // Further frame bytes from the same read may still be buffered, so the sender is
                // kept for them.
                if (!frames.midFrame()) bufferedSender.reset();
                return incoming;
            }
            case FrameReader::Status::needMore:
                break;
        }

        // A frame's time runs from the arrival of its first bytes, and the wait for a new message
        // runs from the start of this call.
        if (!waitForData(frames.midFrame() ? frameBegan : start)) {
            incoming.status = Incoming::Status::timedOut;
            return incoming;
        }
        iovec vector{buffer, sizeof buffer};
        // Room for exactly one ucred. It is attached only when the sender is wanted.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        if (wantSender) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
        }
        ssize_t n = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            incoming.status = Incoming::Status::failed;
            incoming.error = errno;
            return incoming;
        }
        if (n == 0) {
            incoming.status = Incoming::Status::closed;
            return incoming;
        }
        if (wantSender) {
            std::optional<codesign::Peer> from;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                    ucred credentials{};
                    std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                    from = codesign::Peer{credentials.pid, credentials.uid};
                }
            }
            // Once bytes are buffered, new bytes must come from the same pid and uid. A read with
            // no credentials also counts as mixed. A sender is recorded only when the buffer is
            // empty.
            const bool held = frames.buffered() != 0;
            if (!from || (held && (!bufferedSender || bufferedSender->pid != from->pid ||
                                   bufferedSender->uid != from->uid)))
                mixedSenders = true;
            if (!held) bufferedSender = from;
        }
        // Set before the append and only when no frame is in progress, so it marks when a frame's
        // first bytes came.
        if (!frames.midFrame()) frameBegan = std::chrono::steady_clock::now();
        frames.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

bool hasPendingInput(int fd) {
    pollfd wait{fd, POLLIN, 0};
    // A zero timeout makes this a check only. Any reported event, hangup included, counts as
    // pending.
    return poll(&wait, 1, 0) != 0;
}

std::string errorText(int error) {
    return std::strerror(error);
}

}  // namespace quillfern::xpc::detail
