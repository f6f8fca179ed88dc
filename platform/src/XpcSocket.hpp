#pragma once

// Socket plumbing shared by the listening and the connecting side.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillfern/platform/CodeSign.hpp"
#include "quillfern/platform/XpcFrame.hpp"

namespace quillfern::xpc::detail {

// A connected Unix stream socket to the path, or -1 with errno set. Without wait, a service whose
// queue of waiting connections is full fails with EAGAIN instead of blocking; with a wait limit,
// it blocks (in line with the other waiting clients) at most that long, then fails with EAGAIN.
int connectTo(const std::filesystem::path& path, bool passCredentials, bool wait = true,
              std::chrono::milliseconds waitLimit = {});

// Writes every byte; false (errno set) when the peer is gone. Never raises SIGPIPE.
bool sendAll(int fd, std::string_view bytes);

// The process on the other end of a connected socket, as it was when it connected.
std::optional<codesign::Peer> peerOf(int fd);

struct Incoming {
    enum class Status { message, closed, failed, malformed, tooLarge, timedOut } status = Status::closed;
    Message message;
    int error = 0;                         // for failed
    std::optional<codesign::Peer> sender;  // only when credentials are passed
};

// How long a reader waits: for the first byte of a message, and for the rest of a message once
// its first byte has come. None: as long as it takes.
struct ReadTimes {
    std::optional<std::chrono::milliseconds> quiet;
    std::optional<std::chrono::milliseconds> frame;
};

// Reads whole messages from a socket.
class MessageReader {
public:
    explicit MessageReader(int fd, ReadTimes times = {}) : fd(fd), times(times) {}
    // wantSender: read with the sender's credentials (the socket must pass them); a frame whose
    // bytes came from more than one sender is malformed.
    Incoming next(bool wantSender = false);
    void setTimes(ReadTimes newTimes) { times = newTimes; }

private:
    int fd;
    ReadTimes times;
    FrameReader frames;
    std::optional<codesign::Peer> bufferedSender;  // who sent the bytes held in frames
    bool mixedSenders = false;
    std::chrono::steady_clock::time_point frameBegan;

    // Whether data came before the time ran out.
    bool waitForData(std::chrono::steady_clock::time_point since);
};

// Whether the peer has sent anything (or hung up) that has not been read yet.
bool hasPendingInput(int fd);

std::string errorText(int error);

}  // namespace quillfern::xpc::detail
