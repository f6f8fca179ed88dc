/*
 * Tests the frame format: encode turns a Message (Hello, Request or Reply) into a frame whose
 * first four bytes give the length of what follows, most significant byte first, and decodePayload
 * turns the bytes after the header back into a Message or refuses them. FrameReader collects bytes
 * in any chunking and hands out whole payloads, refusing a frame from its header alone once the
 * announced length passes the reader's cap. payloadOf and be32 let the tests cut and build frames
 * by hand.
 */
#include <gtest/gtest.h>

#include "quillfern/platform/XpcFrame.hpp"

using namespace quillfern::xpc;

namespace {

std::string payloadOf(const std::string& frame) {
    return frame.substr(frameHeaderSize);
}

// Most significant byte first; for example, 1000 gives the bytes 00 00 03 E8.
std::string be32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

}  // namespace

TEST(XpcFrame, MessagesSurviveTheRoundTrip) {
    // Among the arguments are a missing one, an empty string and a 4-byte string with a two-byte
    // character and an embedded NUL, so values are carried by length and not by terminator.
    const std::vector<Message> messages{
        Hello{},
        Hello{"QuillfernHelperProtocol", "1"},
        Request{"flushDNSWithReply:", {}},
        Request{"writeHosts:reply:", {std::string("127.0.0.1 localhost\n::1 localhost\n")}},
        Request{"x", {std::nullopt, std::string(""), std::string("é\0b", 4)}},
        Reply{std::nullopt},
        Reply{std::string()},
        Reply{std::string("Couldn't write /etc/hosts: Permission denied")},
    };
    for (const auto& message : messages) {
        std::string frame = encode(message);
        ASSERT_GE(frame.size(), frameHeaderSize);
        // The header counts only the bytes after itself, the frame's size minus four.
        EXPECT_EQ(frame.substr(0, 4), be32(static_cast<std::uint32_t>(frame.size() - 4)));
        auto decoded = decodePayload(payloadOf(frame));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, message);
    }
}

TEST(XpcFrame, MalformedPayloadsAreRefused) {
    const std::string hello = payloadOf(encode(Hello{}));
    const std::string reply = payloadOf(encode(Reply{std::string("abc")}));
    const std::string request = payloadOf(encode(Request{"flushDNSWithReply:", {}}));
    // Most cases trim or extend real encoded payloads by a byte, so the decoder must reject
    // trailing bytes, cut-short strings, lengths running past the end, missing fields and text
    // that isn't valid UTF-8.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"unknown kind", std::string("\x09", 1)},
        {"hello with trailing byte", hello + "x"},
        {"hello without its interface", std::string("\x01", 1)},
        {"hello without its version", hello.substr(0, 6)},
        {"hello naming no interface", std::string("\x01\x00\x01", 3) + be32(1) + "1"},
        {"reply with trailing byte", reply + "x"},
        {"string cut short", reply.substr(0, reply.size() - 1)},
        {"length past the end", std::string("\x03\x01", 2) + be32(1000) + "abc"},
        {"unknown value tag", std::string("\x03\x07", 2)},
        {"reply without value", std::string("\x03", 1)},
        {"text that is not UTF-8", std::string("\x03\x01", 2) + be32(2) + "\xC3\x28"},
        {"selector absent", std::string("\x02\x00\x00", 3)},
        {"argument count without arguments", request.substr(0, request.size() - 1) + "\x02"},
        {"argument count missing", request.substr(0, request.size() - 1)},
    };
    for (const auto& [name, payload] : cases) {
        EXPECT_FALSE(decodePayload(payload).has_value()) << name;
    }
}

TEST(XpcFrame, ReaderCutsFramesFromAnyChunking) {
    std::string stream = encode(Hello{}) + encode(Request{"writeHosts:reply:", {std::string(70000, 'a')}}) +
                         encode(Reply{std::nullopt});
    // Chunks of 1 and 3 bytes split the headers themselves; 4096-byte chunks split the 70000-byte
    // argument across many appends; the last size delivers the whole stream at once.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096), stream.size()}) {
        FrameReader reader;
        std::vector<Message> got;
        std::string payload;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.append(std::string_view(stream).substr(at, chunk));
            while (reader.next(payload) == FrameReader::Status::frame) got.push_back(*decodePayload(payload));
        }
        ASSERT_EQ(got.size(), 3u) << chunk;
        EXPECT_EQ(std::get<Request>(got[1]).arguments[0]->size(), 70000u);
        // Nothing is left buffered once all three frames are taken.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(XpcFrame, FramesOverTheCapAreRefusedFromTheirHeader) {
    FrameReader reader(100);
    std::string payload;
    reader.append(be32(101));
    // Only the header has arrived, and an announced 101 bytes over a cap of 100 is refused at
    // once.
    EXPECT_EQ(reader.next(payload), FrameReader::Status::tooLarge);

    FrameReader atCap(100);
    atCap.append(be32(100) + std::string(99, 'x'));
    // A length equal to the cap is allowed; it waits until the 100th byte arrives.
    EXPECT_EQ(atCap.next(payload), FrameReader::Status::needMore);
    atCap.append("x");
    EXPECT_EQ(atCap.next(payload), FrameReader::Status::frame);

    FrameReader standard;
    standard.append(be32(static_cast<std::uint32_t>(maxFrameSize + 1)));
    EXPECT_EQ(standard.next(payload), FrameReader::Status::tooLarge);
    // A reply string of maxFrameSize characters, plus its encoding overhead, is beyond the limit,
    // so encode throws rather than produce a frame that no standard reader would accept.
    EXPECT_THROW(encode(Reply{std::string(maxFrameSize, 'x')}), std::length_error);
}
