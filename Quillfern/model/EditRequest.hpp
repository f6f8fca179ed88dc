#pragma once

#include <optional>
#include <string>

#include "quillfern/EnvConfig.hpp"
#include "quillfern/HostEntry.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

// Opens the hosts-entry editor. No profile id means a line of the hosts file itself. Its identity
// is the entry's id; it has no equality (every request opens the sheet again).
struct EntryEditRequest {
    HostEntry entry;
    std::optional<Uuid> profileID;
    bool isNew = false;

    const Uuid& id() const { return entry.id; }
};

// Opens the variable editor; like EntryEditRequest.
struct VariableEditRequest {
    EnvVariable variable;
    bool isNew = false;

    const std::string& id() const { return variable.id; }
};

}  // namespace quillfern
