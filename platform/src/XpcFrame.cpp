/*
 * Encodes and decodes the link's messages. A frame is a four-byte big-endian payload length
 * followed by the payload. The payload starts with a kind byte (hello, request or reply), followed
 * by tagged values; each value is either tagNone or tagString with its own four-byte length and
 * UTF-8 bytes. decodePayload accepts a payload only if every value is well formed and nothing
 * follows the last one. FrameReader cuts whole frames out of the bytes gathered so far and refuses
 * any length above its cap.
 */
#include "quillfern/platform/XpcFrame.hpp"

#include <stdexcept>

#include "quillfern/Utf8.hpp"

namespace quillfern::xpc {

namespace {

enum Kind : std::uint8_t { kindHello = 1, kindRequest = 2, kindReply = 3 };
enum Tag : std::uint8_t { tagNone = 0, tagString = 1 };

void putU32(std::string& out, std::size_t value) {
    // Big-endian: 300 is written as the bytes 0x00 0x00 0x01 0x2C.
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t getU32(std::string_view bytes) {
    // Each byte goes through unsigned char first, so a byte such as 0xFF isn't sign-extended
    // before the shift.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

void putValue(std::string& out, const std::optional<std::string>& value) {
    if (!value) {
        out.push_back(static_cast<char>(tagNone));
        return;
    }
    out.push_back(static_cast<char>(tagString));
    putU32(out, value->size());
    out += *value;
}

// Reads a payload front to back; any short read or bad byte marks it failed.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes(bytes) {}

    std::optional<std::uint8_t> byte() {
        if (bytes.empty()) return std::nullopt;
        auto b = static_cast<std::uint8_t>(bytes.front());
        bytes.remove_prefix(1);
        return b;
    }

    // Outer optional: whether the value was well formed.
    std::optional<std::optional<std::string>> value() {
        auto tag = byte();
        if (!tag) return std::nullopt;
        // tagNone decodes as an empty inner optional, a value that is well formed but absent.
        if (*tag == tagNone) return std::optional<std::string>();
        if (*tag != tagString || bytes.size() < 4) return std::nullopt;
        std::uint32_t length = getU32(bytes);
        bytes.remove_prefix(4);
        if (bytes.size() < length) return std::nullopt;
        std::string_view text = bytes.substr(0, length);
        bytes.remove_prefix(length);
        // Invalid UTF-8 makes the value malformed, so every decoded string is valid UTF-8.
        if (!isValidUtf8(text)) return std::nullopt;
        return std::optional<std::string>(std::string(text));
    }

    bool atEnd() const { return bytes.empty(); }

private:
    std::string_view bytes;
};

}  // namespace

std::string encode(const Message& message) {
    std::string payload;
    if (const auto* hello = std::get_if<Hello>(&message)) {
        payload.push_back(static_cast<char>(kindHello));
        putValue(payload, hello->interface);
        putValue(payload, hello->version);
    } else if (const auto* request = std::get_if<Request>(&message)) {
        // The count is sent in a single byte, so more than 255 arguments can't be encoded.
        if (request->arguments.size() > 255) throw std::length_error("too many arguments for one request");
        payload.push_back(static_cast<char>(kindRequest));
        putValue(payload, request->selector);
        payload.push_back(static_cast<char>(request->arguments.size()));
        for (const auto& argument : request->arguments) putValue(payload, argument);
    } else {
        payload.push_back(static_cast<char>(kindReply));
        putValue(payload, std::get<Reply>(message).value);
    }
    // The limit applies to the payload; the frame adds frameHeaderSize bytes on top of it.
    if (payload.size() > maxFrameSize) throw std::length_error("message too large for one frame");

    std::string frame;
    frame.reserve(frameHeaderSize + payload.size());
    putU32(frame, payload.size());
    frame += payload;
    return frame;
}

std::optional<Message> decodePayload(std::string_view payload) {
    Cursor cursor(payload);
    auto kind = cursor.byte();
    if (!kind) return std::nullopt;

    std::optional<Message> message;
    switch (*kind) {
        case kindHello: {
            auto interface = cursor.value();
            // A hello's two values and a request's selector must be present strings, and an absent
            // value there rejects the payload. Request arguments and a reply's value may be
            // absent.
            if (!interface || !*interface) return std::nullopt;
            auto version = cursor.value();
            if (!version || !*version) return std::nullopt;
            message = Hello{std::move(**interface), std::move(**version)};
            break;
        }
        case kindRequest: {
            auto selector = cursor.value();
            if (!selector || !*selector) return std::nullopt;
            auto count = cursor.byte();
            if (!count) return std::nullopt;
            Request request{std::move(**selector), {}};
            for (int i = 0; i < *count; ++i) {
                auto argument = cursor.value();
                if (!argument) return std::nullopt;
                request.arguments.push_back(std::move(*argument));
            }
            message = std::move(request);
            break;
        }
        case kindReply: {
            auto value = cursor.value();
            if (!value) return std::nullopt;
            message = Reply{std::move(*value)};
            break;
        }
        default:
            return std::nullopt;
    }
    // Any bytes left after the last value reject the payload.
    if (!cursor.atEnd()) return std::nullopt;
    return message;
}

FrameReader::Status FrameReader::next(std::string& payload) {
    std::string_view pending(buffer);
    pending.remove_prefix(consumed);
    if (pending.size() < frameHeaderSize) return Status::needMore;
    std::uint32_t length = getU32(pending);
    // The length is checked against cap before any room is reserved, so announcing a huge frame
    // can't make the buffer grow past cap.
    if (length > cap) return Status::tooLarge;
    if (pending.size() - frameHeaderSize < length) {
        // Room for exactly this frame: appending then never doubles a large buffer. Only pages
        // the peer really fills take memory.
        buffer.reserve(consumed + frameHeaderSize + length);
        return Status::needMore;
    }

    if (consumed == 0 && buffer.size() == frameHeaderSize + length) {
        // The usual case, one whole frame and nothing after it: hand the buffer over, not a copy.
        buffer.erase(0, frameHeaderSize);
        payload.swap(buffer);
        buffer = std::string();
        return Status::frame;
    }
    payload.assign(pending.substr(frameHeaderSize, length));
    consumed += frameHeaderSize + length;
    // Drop what has been handed out once it is most of the buffer, so the buffer stays small.
    if (consumed == buffer.size()) {
        buffer.clear();
        consumed = 0;
    } else if (consumed > buffer.size() / 2) {
        buffer.erase(0, consumed);
        consumed = 0;
    }
    return Status::frame;
}

}  // namespace quillfern::xpc
