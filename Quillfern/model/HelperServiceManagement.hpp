#pragma once

#include <memory>

#include "quillfern/CommandRunner.hpp"
#include "quillfern/platform/ServiceManagement.hpp"

namespace quillfern {

// Service management as the model needs it for the helper daemon (addressed by its property-list
// name). The application passes the platform's; tests pass one whose status they control.
class HelperServiceManagement {
public:
    virtual ~HelperServiceManagement() = default;
    // The daemon's status: 0 not registered, 1 enabled, 2 requires approval, 3 not found.
    virtual long status() = 0;
    // Both throw an exception whose what() is the system's reason when they fail.
    virtual void registerDaemon() = 0;
    // Blocks until service management has finished; the model calls it off the main thread.
    virtual void unregisterDaemon() = 0;
    // Shows the settings where the user approves background items.
    virtual void openLoginItemsSettings() = 0;

    // The system's service management for the helper's property list, running its tools through
    // the runner; the options default to the system's (a development socket from the environment).
    static std::shared_ptr<HelperServiceManagement> system(std::shared_ptr<CommandRunner> runner);
    static std::shared_ptr<HelperServiceManagement> system(std::shared_ptr<CommandRunner> runner,
                                                           servicemanagement::DaemonService::Options options);
};

}  // namespace quillfern
