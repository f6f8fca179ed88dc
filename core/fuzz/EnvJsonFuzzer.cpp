// Any bytes read as environment.json or as environment-last-apply.json must decode or give
// nothing, never crash; what decodes must encode and decode to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillfern/EnvConfig.hpp"
#include "quillfern/EnvService.hpp"

using namespace quillfern;

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto config = EnvConfig::decode(bytes)) {
        require(EnvConfig::decode(config->encoded()) == config, "settings round trip");
        // The renderings take any settings that decoded.
        (void)config->zprofileLines();
        (void)config->appVariables();
    }
    if (const auto record = EnvApplyRecord::decode(bytes)) {
        require(EnvApplyRecord::decode(record->encoded()) == record, "record round trip");
    }
    return 0;
}
