#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillfern::xpc {

// Wire format, one frame per message:
//   u32 big-endian payload length (at most maxFrameSize), then the payload:
//   u8 kind: 1 hello, 2 request, 3 reply
//   hello:   value interface name, value interface version (both strings)
//   request: value selector (must be a string), u8 argument count, that many values
//   reply:   one value
//   value:   u8 tag: 0 none; 1 string followed by u32 big-endian length and UTF-8 bytes
// A payload with anything left over, an unknown kind or tag, or text that is not UTF-8 is
// malformed.
inline constexpr std::size_t maxFrameSize = 16 * 1024 * 1024;
inline constexpr std::size_t frameHeaderSize = 4;

// Sent by the listening side once it has accepted the peer; until then the connection is not valid.
// Names the interface the listening side exports, so the other side can tell it is the one it
// expects.
struct Hello {
    std::string interface;
    std::string version;
    friend bool operator==(const Hello&, const Hello&) = default;
};

struct Request {
    std::string selector;
    std::vector<std::optional<std::string>> arguments;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Reply {
    std::optional<std::string> value;
    friend bool operator==(const Reply&, const Reply&) = default;
};

using Message = std::variant<Hello, Request, Reply>;

// The whole frame, header included. Throws std::length_error when the payload would pass the cap
// or a request has more than 255 arguments.
std::string encode(const Message& message);

// The message of one payload (without its header), or nothing when it is malformed.
std::optional<Message> decodePayload(std::string_view payload);

// Cuts a byte stream into frame payloads. Never holds more than one frame's worth past the cap.
class FrameReader {
public:
    enum class Status { needMore, frame, tooLarge };

    explicit FrameReader(std::size_t cap = maxFrameSize) : cap(cap) {}

    void append(std::string_view bytes) { buffer.append(bytes); }
    // frame: payload holds the next frame's payload. tooLarge: the stream announced a frame over
    // the cap and cannot go on.
    Status next(std::string& payload);
    // Bytes received and not yet handed out.
    std::size_t buffered() const { return buffer.size() - consumed; }
    // Whether part of a frame has arrived and the rest has not.
    bool midFrame() const { return buffered() != 0; }

private:
    std::size_t cap;
    std::string buffer;
    std::size_t consumed = 0;
};

}  // namespace quillfern::xpc
