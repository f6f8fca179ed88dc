/*
 * Tests DaemonService, which derives systemd socket and service unit names from the helper's plist
 * name and drives systemctl through a CommandRunner. FakeSystem gives each test a temporary folder
 * standing for the systemd runtime folder and a FakeRunner that records every command and returns
 * answers set per command, so tests assert both the reported Status and the exact commands run.
 * The cases cover the mapping of systemd's load and unit-file states to Status, a machine without
 * systemd, registering as root or through pkexec with their refusal messages, and development
 * mode, where a socket probe or a live listener decides status and no command runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "quillfern/HelperInfo.hpp"
#include "quillfern/Uuid.hpp"
#include "quillfern/platform/ServiceManagement.hpp"
#include "quillfern/platform/XpcListener.hpp"

using namespace quillfern;
using namespace quillfern::servicemanagement;
namespace fs = std::filesystem;

namespace {

// The unit names swap the plist suffix for .socket and .service; for example,
// "refused.example.plist" becomes "refused.example.socket", as the pkexec call below shows.
const std::string unit = "com.vandrel.Quillfern.helper.socket";
const std::string service = "com.vandrel.Quillfern.helper.service";

// A folder that stands for /run/systemd/system: present while "systemd runs".
struct FakeSystem {
    // newUuid makes each fixture's folder unique, so repeated or concurrent runs don't share one.
    fs::path folder = fs::temp_directory_path() / ("qf-systemd-" + newUuid());
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    FakeSystem() { fs::create_directories(folder); }
    // Removal takes an error_code so that the destructor never throws, including when a test has
    // already removed the folder itself.
    ~FakeSystem() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Each test names its own plist, so what one test's refused prompt leaves behind stays its own.
    DaemonService service(bool root, const std::string& plist = std::string(HelperInfo::plistName)) {
        DaemonService::Options options;
        options.systemdFolder = folder;
        // The privilege check is fixed by the argument, so a test chooses the root path or the
        // pkexec path without real privileges.
        options.isPrivileged = [root] { return root; };
        return DaemonService(plist, runner, options);
    }
    void unitState(const std::string& load, const std::string& file) {
        // The answer follows systemctl show's key=value lines, one per requested property.
        runner->setAnswer("systemctl show", {0, "LoadState=" + load + "\nUnitFileState=" + file + "\n"});
    }
};

// Returns the Error's message, or "(no error)" when nothing is thrown, so a missing refusal shows
// up as a mismatched string; other exception types propagate and fail the test.
std::string refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ServiceManagement, UnitsAreNamedAfterThePlist) {
    FakeSystem system;
    auto daemon = system.service(true);
    EXPECT_EQ(daemon.socketUnit(), unit);
    EXPECT_EQ(daemon.serviceUnit(), service);
}

TEST(ServiceManagement, StatusIsWhatSystemdReportsMappedToTheFourNumbers) {
    struct Case {
        std::string load, file;
        Status status;
    };
    // Both enabled forms map to enabled, disabled and static map to notRegistered, both masked
    // forms map to requiresApproval, and a load state of not-found or error maps to notFound.
    for (const auto& c : std::vector<Case>{
             {"loaded", "enabled", Status::enabled},
             {"loaded", "enabled-runtime", Status::enabled},
             {"loaded", "disabled", Status::notRegistered},
             {"loaded", "static", Status::notRegistered},
             {"masked", "masked", Status::requiresApproval},
             {"loaded", "masked-runtime", Status::requiresApproval},
             {"not-found", "", Status::notFound},
             {"error", "", Status::notFound},
         }) {
        // A new fixture for each case keeps the call list to this case's single show command.
        FakeSystem system;
        system.unitState(c.load, c.file);
        EXPECT_EQ(system.service(true).status(), c.status) << c.load << " " << c.file;
        std::vector<std::vector<std::string>> expected{
            {"systemctl", "show", "--property=LoadState", "--property=UnitFileState", unit}};
        EXPECT_EQ(system.runner->calls(), expected);
    }

    FakeSystem failing;
    failing.runner->setAnswer("systemctl show", {1, "Failed to connect to bus"});
    // A systemctl failure such as no bus connection is reported as notFound rather than thrown.
    EXPECT_EQ(failing.service(true).status(), Status::notFound);
}

TEST(ServiceManagement, WithoutSystemdStatusIsNotFoundAndRegisterSaysWhy) {
    FakeSystem system;
    // Removing the folder is how the fixture says systemd isn't running.
    fs::remove(system.folder);
    auto daemon = system.service(true);
    const std::string message =
        "systemd isn't running on this machine, so the helper can't be turned on or off through service "
        "management.";
    EXPECT_EQ(daemon.status(), Status::notFound);
    EXPECT_EQ(refusal([&] { daemon.registerService(); }), message);
    EXPECT_EQ(refusal([&] { daemon.unregisterService(); }), message);
    // The missing folder is noticed before any command is run.
    EXPECT_TRUE(system.runner->calls().empty());
}

TEST(ServiceManagement, RootRegistersAndUnregistersDirectly) {
    FakeSystem system;
    auto daemon = system.service(true);
    daemon.registerService();
    daemon.unregisterService();
    // Enabling names only the socket unit; disabling with --now names the service too, so a
    // running service instance is stopped as well.
    std::vector<std::vector<std::string>> expected{{"systemctl", "enable", "--now", unit},
                                                   {"systemctl", "disable", "--now", unit, service}};
    EXPECT_EQ(system.runner->calls(), expected);

    system.runner->setAnswer("systemctl enable", {1, "Failed to enable unit: Unit file x does not exist.\n"});
    EXPECT_EQ(refusal([&] { daemon.registerService(); }),
              "systemctl enable exited 1: Failed to enable unit: Unit file x does not exist.");
    system.runner->setAnswer("systemctl disable", {5, ""});
    // With empty output, the message is only the command and its status.
    EXPECT_EQ(refusal([&] { daemon.unregisterService(); }), "systemctl disable exited 5");
}

TEST(ServiceManagement, UserGoesThroughThePromptAndARefusalNeedsApproval) {
    FakeSystem system;
    auto daemon = system.service(false, "refused.example.plist");
    system.unitState("loaded", "disabled");
    EXPECT_EQ(daemon.status(), Status::notRegistered);

    // pkexec's exit statuses 126 and 127 both count as refused authorization, and afterwards
    // status reports requiresApproval even though systemctl still says disabled.
    for (int status : {126, 127}) {
        system.runner->setAnswer("pkexec",
                                 {status, "Error executing command as another user: Not authorized\n"});
        EXPECT_EQ(refusal([&] { daemon.registerService(); }), "Authorization was refused or dismissed.");
        EXPECT_EQ(daemon.status(), Status::requiresApproval);
    }
    // A fresh handle on the same service sees the same state, as service management would.
    EXPECT_EQ(system.service(false, "refused.example.plist").status(), Status::requiresApproval);
    EXPECT_EQ(system.service(false, "other.example.plist").status(), Status::notRegistered);

    system.runner->setAnswer("pkexec", {0, ""});
    daemon.registerService();
    // A successful pkexec run clears the mark, so the answer comes from systemctl again.
    EXPECT_EQ(daemon.status(), Status::notRegistered);  // approval given; systemd's word counts again
    system.unitState("loaded", "enabled");
    EXPECT_EQ(daemon.status(), Status::enabled);

    const auto calls = system.runner->calls();
    // calls[0] is the first status query and calls[1] the first pkexec attempt; pkexec is given
    // systemctl's absolute path and the unit derived from the plist name.
    EXPECT_EQ(calls[1], (std::vector<std::string>{"pkexec", "/usr/bin/systemctl", "enable", "--now",
                                                  "refused.example.socket"}));

    // An exit status of -1 means pkexec couldn't be started, which is reported differently from a
    // refusal.
    system.runner->setAnswer("pkexec", {-1, "No such file or directory"});
    EXPECT_EQ(refusal([&] { daemon.unregisterService(); }),
              "pkexec couldn't be started: No such file or directory");
    system.runner->setAnswer("pkexec", {126, ""});
    // A 126 exit with no output is still a refusal.
    EXPECT_EQ(refusal([&] { daemon.unregisterService(); }), "Authorization was refused or dismissed.");
}

TEST(ServiceManagement, DevelopmentModeAsksTheProbeAndManagesNothing) {
    FakeSystem system;
    bool answering = true;
    std::vector<fs::path> probed;
    DaemonService::Options options;
    options.systemdFolder = system.folder;
    options.developmentSocket = system.folder / "helper.sock";
    // The probe records each socket it is asked about and answers with the current value of
    // answering.
    options.probe = [&](const fs::path& socket) {
        probed.push_back(socket);
        return answering;
    };
    DaemonService daemon(std::string(HelperInfo::plistName), system.runner, options);

    EXPECT_EQ(daemon.status(), Status::enabled);
    answering = false;
    EXPECT_EQ(daemon.status(), Status::notRegistered);
    // One probe per status query, each for the configured socket.
    EXPECT_EQ(probed, (std::vector<fs::path>{system.folder / "helper.sock", system.folder / "helper.sock"}));
    EXPECT_EQ(refusal([&] { daemon.registerService(); }),
              "The helper is managed by hand in development mode.");
    EXPECT_EQ(refusal([&] { daemon.unregisterService(); }),
              "The helper is managed by hand in development mode.");
    // In development mode nothing is run through systemctl or pkexec.
    EXPECT_TRUE(system.runner->calls().empty());
}

TEST(ServiceManagement, DevelopmentSocketComesFromTheHelperSocketVariable) {
    // The variable's prior value is saved and restored, so the test leaves the environment as it
    // found it.
    const char* previous = std::getenv("QUILLFERN_HELPER_SOCKET");
    const std::string saved = previous ? previous : "";
    ::unsetenv("QUILLFERN_HELPER_SOCKET");
    EXPECT_EQ(DaemonService::developmentSocketFromEnvironment(), std::nullopt);
    ::setenv("QUILLFERN_HELPER_SOCKET", "", 1);
    // An empty value counts as unset.
    EXPECT_EQ(DaemonService::developmentSocketFromEnvironment(), std::nullopt);
    ::setenv("QUILLFERN_HELPER_SOCKET", "/tmp/qf/helper.sock", 1);
    EXPECT_EQ(DaemonService::developmentSocketFromEnvironment(), fs::path("/tmp/qf/helper.sock"));
    if (previous) {
        ::setenv("QUILLFERN_HELPER_SOCKET", saved.c_str(), 1);
    } else {
        ::unsetenv("QUILLFERN_HELPER_SOCKET");
    }
}

namespace {

// A helper stand-in in this process (signed as the application, so it meets the helper
// requirement) that answers the version request.
class VersionOnly : public QuillfernHelperProtocol {
public:
    // Answers with the helper's version and reports success for the other two requests without
    // doing anything.
    void versionWithReply(VersionReply reply) override { reply(std::string(HelperInfo::version)); }
    void writeHosts(const std::string&, Reply reply) override { reply(std::nullopt); }
    void flushDNSWithReply(Reply reply) override { reply(std::nullopt); }
};

// Lives only for the enclosing scope; it listens on the socket, admits connecting peers that meet
// the given requirement, and gives each connection its own VersionOnly.
struct VersionService {
    xpc::Listener listener;
    explicit VersionService(const fs::path& socket, const std::string& clientRequirement)
        : listener(xpc::listenOn(socket)) {
        listener.setConnectionRequirement(clientRequirement);
        // The delegate returns true to accept each connection, after setting the exported object
        // and resuming it.
        listener.setDelegate([](xpc::ExportedConnection& connection) {
            connection.setExportedObject(std::make_shared<VersionOnly>());
            connection.resume();
            return true;
        });
        listener.resume();
    }
};

}  // namespace

TEST(ServiceManagement, DevelopmentModeAsksTheHelperOnItsSocket) {
    FakeSystem system;
    DaemonService::Options options;
    options.systemdFolder = system.folder;
    options.developmentSocket = system.folder / "helper.sock";
    DaemonService daemon(std::string(HelperInfo::plistName), system.runner, options);

    // Nothing listens yet, so the probe finds no helper.
    EXPECT_EQ(daemon.status(), Status::notRegistered);  // nothing listens
    {
        // This process meets the client requirement it sets, so the listener answers the version
        // request and status becomes enabled.
        VersionService answering(*options.developmentSocket, HelperInfo::clientRequirement());
        EXPECT_EQ(daemon.status(), Status::enabled);
    }
    {
        // A helper that refuses this application doesn't count either.
        VersionService refusing(*options.developmentSocket, "identifier \"com.vandrel.Other\"");
        EXPECT_EQ(daemon.status(), Status::notRegistered);
    }
    // Both answers came from the socket; no command was run.
    EXPECT_TRUE(system.runner->calls().empty());
}

TEST(ServiceManagement, SystemOptionsTakeTheDevelopmentSocketFromTheEnvironment) {
    const char* previous = std::getenv("QUILLFERN_HELPER_SOCKET");
    const std::string saved = previous ? previous : "";
    ::setenv("QUILLFERN_HELPER_SOCKET", "/tmp/qf/helper.sock", 1);
    // systemOptions fills developmentSocket from the variable.
    EXPECT_EQ(DaemonService::systemOptions().developmentSocket, fs::path("/tmp/qf/helper.sock"));
    ::unsetenv("QUILLFERN_HELPER_SOCKET");
    EXPECT_EQ(DaemonService::systemOptions().developmentSocket, std::nullopt);
    // The variable was unset just above, so only a prior value needs restoring.
    if (previous) ::setenv("QUILLFERN_HELPER_SOCKET", saved.c_str(), 1);
}
