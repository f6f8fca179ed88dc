#pragma once

// Socket plumbing shared by the listening and the connecting side.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillfern/platform/CodeSign.hpp"
#include "quillfern/platform/XpcFrame.hpp"

namespace quillfern::xpc::detail {

// A connected Unix stream socket to the path, or -1 with errno set.
int connectTo(const std::filesystem::path& path, bool passCredentials);

// Writes every byte; false (errno set) when the peer is gone. Never raises SIGPIPE.
bool sendAll(int fd, std::string_view bytes);

// The process on the other end of a connected socket, as it was when it connected.
std::optional<codesign::Peer> peerOf(int fd);

struct Incoming {
    enum class Status { message, closed, failed, malformed, tooLarge } status = Status::closed;
    Message message;
    int error = 0;                         // for failed
    std::optional<codesign::Peer> sender;  // only when credentials are passed
};

// Reads whole messages from a socket.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd(fd) {}
    // wantSender: read with the sender's credentials (the socket must pass them); a frame whose
    // bytes came from more than one sender is malformed.
    Incoming next(bool wantSender = false);

private:
    int fd;
    FrameReader frames;
};

std::string errorText(int error);

}  // namespace quillfern::xpc::detail
