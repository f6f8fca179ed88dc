#pragma once

#include <cstddef>

namespace quillfern::detail {

// Mixes one more field's hash into a running hash.
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace quillfern::detail
