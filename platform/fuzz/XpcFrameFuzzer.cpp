// Feeds arbitrary bytes to the frame reader and decoder the helper daemon runs on its socket.
// Every decoded message must encode back to the very payload it came from, and dispatch must
// either refuse a request or answer it exactly once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillfern/platform/XpcFrame.hpp"
#include "quillfern/platform/XpcListener.hpp"

using namespace quillfern;

namespace {

class Answering : public QuillfernHelperProtocol {
public:
    void versionWithReply(VersionReply reply) override { reply("1"); }
    void writeHosts(const std::string&, Reply reply) override { reply(std::nullopt); }
    void flushDNSWithReply(Reply reply) override { reply(std::nullopt); }
};

void check(std::string_view payload) {
    auto message = xpc::decodePayload(payload);
    if (!message) return;
    if (xpc::encode(*message).substr(xpc::frameHeaderSize) != payload) std::abort();
    if (const auto* request = std::get_if<xpc::Request>(&*message)) {
        Answering object;
        int replies = 0;
        bool served = xpc::dispatch(object, *request, [&](xpc::Reply) { ++replies; });
        if (replies != (served ? 1 : 0)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input);
    if (input.empty()) return 0;

    // The first byte picks how the stream is cut into reads; a small cap reaches the size refusal.
    const std::size_t chunk = static_cast<unsigned char>(input.front()) % 17 + 1;
    input.remove_prefix(1);
    xpc::FrameReader reader(4096);
    std::string payload;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        reader.append(input.substr(at, chunk));
        for (;;) {
            auto status = reader.next(payload);
            if (status == xpc::FrameReader::Status::tooLarge) return 0;
            if (status == xpc::FrameReader::Status::needMore) break;
            check(payload);
        }
    }
    return 0;
}
