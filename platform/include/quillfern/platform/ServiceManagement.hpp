#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "quillfern/CommandRunner.hpp"

namespace quillfern::servicemanagement {

// The status numbers of the system's service management.
enum class Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// A refused register or unregister; what() is the description to show.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The helper daemon as a systemd socket-activated service, addressed by its property-list name:
// "<name>.plist" stands for the units "<name>.socket" and "<name>.service". Register enables and
// starts the socket, unregister disables and stops both; when this process isn't root the step
// runs through the authorisation prompt (pkexec), and a refused or dismissed prompt leaves the
// service needing approval until a later register succeeds.
//
// Development mode (a helper socket given): the helper is managed by hand; status is enabled
// exactly while the probe says a helper answers there, and register/unregister refuse.
class DaemonService {
public:
    static constexpr const char* systemctlPath = "/usr/bin/systemctl";
    static constexpr const char* pkexecPath = "/usr/bin/pkexec";

    struct Options {
        // Present while systemd runs as the service manager.
        std::filesystem::path systemdFolder = "/run/systemd/system";
        // Whether the privileged step can run directly (effective user root).
        std::function<bool()> isPrivileged;
        // Development mode: the socket of a helper run by hand, and how to tell that a helper
        // which passes the peer check answers on it (unset: helperAnswers).
        std::optional<std::filesystem::path> developmentSocket;
        std::function<bool(const std::filesystem::path&)> probe;
    };

    // The system's options: development mode when the helper socket variable is set.
    static Options systemOptions();
    // Whether a helper that meets the helper requirement answers a version request on the socket
    // within a few seconds.
    static bool helperAnswers(const std::filesystem::path& socket);

    // The variable that points the application at a helper socket of its own (the same one the
    // helper client reads), and its value when set: the development mode's socket.
    static constexpr const char* developmentSocketVariable = "QUILLFERN_HELPER_SOCKET";
    static std::optional<std::filesystem::path> developmentSocketFromEnvironment();

    DaemonService(std::string plistName, std::shared_ptr<CommandRunner> runner, Options options);
    // With systemOptions().
    DaemonService(std::string plistName, std::shared_ptr<CommandRunner> runner);

    const std::string& plistName() const { return plist; }
    std::string socketUnit() const;
    std::string serviceUnit() const;

    Status status() const;
    // Both block until systemctl (and the prompt) finish; they throw Error when refused.
    void registerService();
    void unregisterService();

    // Service management here has no settings pane: approval is the prompt of registerService.
    static void openSystemSettingsLoginItems() {}

private:
    std::string plist;
    std::shared_ptr<CommandRunner> runner;
    Options options;

    CommandResult runPrivileged(const std::vector<std::string>& systemctlArguments) const;
    bool systemdRuns() const;
};

}  // namespace quillfern::servicemanagement
