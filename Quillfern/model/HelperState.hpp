#pragma once

namespace quillfern {

// Whether the helper daemon is registered with service management, as last asked.
enum class HelperState { off, on, needsApproval, notFound };

// Service management's status numbers: 0 not registered, 1 enabled, 2 requires approval,
// 3 not found. Anything else is treated as not registered.
constexpr HelperState helperStateFromStatus(long status) {
    switch (status) {
        case 1:
            return HelperState::on;
        case 2:
            return HelperState::needsApproval;
        case 3:
            return HelperState::notFound;
        default:
            return HelperState::off;
    }
}

}  // namespace quillfern
