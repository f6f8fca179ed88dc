#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillfern {

// A random (version 4) UUID in its 36-character upper-case text form.
std::string newUuid();

// The canonical upper-case form of a UUID text in any case, or nothing when it is not one.
std::optional<std::string> canonicalUuid(std::string_view text);

// A UUID held as its 16 bytes: hosts files of 100,000+ lines give every line one, so it stays
// small and is made without a system call per id.
struct Uuid {
    std::array<unsigned char, 16> bytes{};

    // A new random (version 4) UUID.
    static Uuid random();
    // The UUID written in its standard 36-character form, in either case; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);
    // The standard 36-character upper-case form.
    std::string string() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace quillfern

template <>
struct std::hash<quillfern::Uuid> {
    std::size_t operator()(const quillfern::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (unsigned char b : id.bytes) h = h * 131 + b;
        return h;
    }
};
