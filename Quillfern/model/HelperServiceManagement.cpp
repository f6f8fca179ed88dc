/*
 * Backs HelperServiceManagement::system with a private implementation that forwards each call to a
 * servicemanagement::DaemonService built for the helper's property-list name. The options, when
 * given, are passed through; the command runner is handed on to that service.
 */
#include "HelperServiceManagement.hpp"

#include <string>

#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/ServiceManagement.hpp"

namespace quillfern {

namespace {

class SystemServiceManagement final : public HelperServiceManagement {
public:
    explicit SystemServiceManagement(std::shared_ptr<CommandRunner> runner)
        : service(std::string(HelperInfo::plistName), std::move(runner)) {}
    SystemServiceManagement(std::shared_ptr<CommandRunner> runner,
                            servicemanagement::DaemonService::Options options)
        : service(std::string(HelperInfo::plistName), std::move(runner), std::move(options)) {}

    // The cast keeps the service's status as a plain number, the form helperStateFromStatus reads.
    long status() override { return static_cast<long>(service.status()); }
    void registerDaemon() override { service.registerService(); }
    void unregisterDaemon() override { service.unregisterService(); }
    void openLoginItemsSettings() override {
        // A static call, so it does not depend on this instance's service.
        servicemanagement::DaemonService::openSystemSettingsLoginItems();
    }

private:
    servicemanagement::DaemonService service;
};

}  // namespace

// Both factories hand out the implementation only through the abstract interface, so callers and
// tests see the same type.
std::shared_ptr<HelperServiceManagement> HelperServiceManagement::system(
    std::shared_ptr<CommandRunner> runner) {
    return std::make_shared<SystemServiceManagement>(std::move(runner));
}

std::shared_ptr<HelperServiceManagement> HelperServiceManagement::system(
    std::shared_ptr<CommandRunner> runner, servicemanagement::DaemonService::Options options) {
    return std::make_shared<SystemServiceManagement>(std::move(runner), std::move(options));
}

}  // namespace quillfern
