#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillfern {

// A random (version 4) UUID in its 36-character upper-case text form.
std::string newUuid();

// The canonical upper-case form of a UUID text in any case, or nothing when it is not one.
std::optional<std::string> canonicalUuid(std::string_view text);

}  // namespace quillfern
