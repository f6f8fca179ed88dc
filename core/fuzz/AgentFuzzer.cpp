// Any bytes read as a login agent's property list must give pairs or nothing, never a crash; the
// pairs read back must survive being written as an agent again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillfern/EnvAgent.hpp"
#include "quillfern/Utf8.hpp"

using namespace quillfern;

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Texts a property list carries unchanged: UTF-8 without control characters.
bool plainText(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return isValidUtf8(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto pairs = EnvAgent::parse(bytes);
    if (!pairs) return 0;

    bool plain = true;
    for (const auto& [name, value] : *pairs) {
        require(!name.empty() && name.find(' ') == std::string::npos, "a name is one piece");
        require(value.find('\n') == std::string::npos, "a value stays on its line");
        plain = plain && plainText(name) && plainText(value);
    }
    // Values the agent refuses (U+FFFE and U+FFFF among them) are not written back.
    if (plain && !EnvAgent::valueProblem(*pairs)) {
        require(EnvAgent::parse(EnvAgent::plistData(*pairs, "/bin/launchctl")) == pairs, "agent round trip");
    }
    return 0;
}
