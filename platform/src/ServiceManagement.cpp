/*
 * Turns a helper on and off through systemd by enabling or disabling a socket unit named after the
 * plist. systemctl runs directly when the process is privileged (by default, effective uid 0) and
 * through pkexec otherwise. status reads LoadState and UnitFileState from systemctl show and maps
 * them onto Status. When a development socket is set, status instead probes that socket with a
 * version request, and register and unregister both throw. A process-wide set remembers plists
 * whose last register was refused at the prompt, so status reports requiresApproval for them until
 * a register or unregister succeeds.
 */
#include "quillfern/platform/ServiceManagement.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/XpcConnection.hpp"

namespace quillfern::servicemanagement {

namespace {

// pkexec's own statuses: 126 when the prompt was dismissed, 127 when authorisation failed.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

const char* noSystemd =
    "systemd isn't running on this machine, so the helper can't be turned on or off through service "
    "management.";
const char* byHand = "The helper is managed by hand in development mode.";
const char* refusedPrompt = "Authorization was refused or dismissed.";

// Services whose last register was refused at the prompt, for this process's life.
std::mutex approvalLock;
// A function-local static built on first use; every access goes through approvalLock.
std::set<std::string>& awaitingApproval() {
    static std::set<std::string> names;
    return names;
}

void setAwaitingApproval(const std::string& plist, bool awaiting) {
    std::lock_guard guard(approvalLock);
    if (awaiting) {
        awaitingApproval().insert(plist);
    } else {
        awaitingApproval().erase(plist);
    }
}

bool isAwaitingApproval(const std::string& plist) {
    std::lock_guard guard(approvalLock);
    return awaitingApproval().count(plist) != 0;
}

std::string trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Splits output at newlines into key=value pairs, cutting each line at its first '='. Lines
// without '=' are skipped, and a repeated key keeps its last value:
// "LoadState=loaded\nUnitFileState=enabled" gives two entries.
std::map<std::string, std::string> properties(const std::string& output) {
    std::map<std::string, std::string> result;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (const auto equals = line.find('='); equals != std::string::npos) {
            result[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return result;
}

// A status query must not hang on a helper that accepted the link but never answers.
constexpr auto probeTimeLimit = std::chrono::seconds(5);

}  // namespace

// Outcome is shared with the connection's handlers, which may still run after this function
// returns. finish keeps only the first decision, so a late invalidation can't overturn a reply
// that came first. The wait ends at the first decision or after probeTimeLimit; with no decision
// by then, the result is false.
bool DaemonService::helperAnswers(const std::filesystem::path& socket) {
    struct Outcome {
        std::mutex lock;
        std::condition_variable decided;
        std::optional<bool> answered;

        void finish(bool value) {
            {
                std::lock_guard guard(lock);
                if (answered) return;
                answered = value;
            }
            decided.notify_all();
        }
    };
    auto outcome = std::make_shared<Outcome>();

    xpc::Connection connection(socket);
    // The same check the helper client makes: a process that isn't our signed helper doesn't count.
    connection.setPeerRequirement(HelperInfo::helperRequirement());
    connection.setInvalidationHandler([outcome] { outcome->finish(false); });
    connection.resume();
    connection.send(
        xpc::Request{std::string(QuillfernHelperProtocol::versionSelector), {}},
        [outcome](const xpc::Reply& reply) { outcome->finish(reply.value.has_value()); },
        [outcome](const std::string&) { outcome->finish(false); });

    std::unique_lock guard(outcome->lock);
    outcome->decided.wait_for(guard, probeTimeLimit, [&] { return outcome->answered.has_value(); });
    return outcome->answered.value_or(false);
}

DaemonService::DaemonService(std::string plistName, std::shared_ptr<CommandRunner> runner, Options options)
    : plist(std::move(plistName)), runner(std::move(runner)), options(std::move(options)) {
    // Each default is filled in only when the given Options left that function empty.
    if (!this->options.isPrivileged) this->options.isPrivileged = [] { return ::geteuid() == 0; };
    if (!this->options.probe) this->options.probe = helperAnswers;
}

std::optional<std::filesystem::path> DaemonService::developmentSocketFromEnvironment() {
    const char* value = std::getenv(developmentSocketVariable);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

DaemonService::Options DaemonService::systemOptions() {
    Options options;
    options.developmentSocket = developmentSocketFromEnvironment();
    return options;
}

DaemonService::DaemonService(std::string plistName, std::shared_ptr<CommandRunner> runner)
    : DaemonService(std::move(plistName), std::move(runner), systemOptions()) {}

// A trailing ".plist" is stripped only when something comes before it: "x.helper.plist" gives
// "x.helper.socket", while ".plist" alone gives ".plist.socket".
std::string DaemonService::socketUnit() const {
    const std::string suffix = ".plist";
    std::string base = plist;
    if (base.size() > suffix.size() &&
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
        base.resize(base.size() - suffix.size());
    }
    return base + ".socket";
}

std::string DaemonService::serviceUnit() const {
    std::string unit = socketUnit();
    // socketUnit always ends in ".socket", so removing those seven characters leaves the base
    // name.
    unit.resize(unit.size() - std::string(".socket").size());
    return unit + ".service";
}

bool DaemonService::systemdRuns() const {
    struct stat st {};
    // lstat doesn't follow a link, so a symbolic link at systemdFolder doesn't count as a running
    // systemd.
    return ::lstat(options.systemdFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status DaemonService::status() const {
    if (options.developmentSocket) {
        // Without a probe function, the status is notRegistered.
        return options.probe && options.probe(*options.developmentSocket) ? Status::enabled
                                                                          : Status::notRegistered;
    }
    if (!systemdRuns()) return Status::notFound;

    const CommandResult result = runner->run(
        systemctlPath, {"show", "--property=LoadState", "--property=UnitFileState", socketUnit()});
    if (!result.ok()) return Status::notFound;
    auto values = properties(result.output);
    const std::string load = values["LoadState"];
    const std::string file = values["UnitFileState"];
    // An empty LoadState also covers output from show that lacked the property.
    if (load.empty() || load == "not-found" || load == "error" || load == "bad-setting")
        return Status::notFound;
    // Masked units, at load or file level, are reported as requiring approval.
    if (load == "masked" || file == "masked" || file == "masked-runtime") return Status::requiresApproval;
    if (file == "enabled" || file == "enabled-runtime") return Status::enabled;
    // A unit that is loaded but not enabled reads as notRegistered, unless the last register of
    // this plist was refused at the prompt.
    return isAwaitingApproval(plist) ? Status::requiresApproval : Status::notRegistered;
}

CommandResult DaemonService::runPrivileged(const std::vector<std::string>& systemctlArguments) const {
    if (options.isPrivileged()) return runner->run(systemctlPath, systemctlArguments);
    std::vector<std::string> arguments{systemctlPath};
    arguments.insert(arguments.end(), systemctlArguments.begin(), systemctlArguments.end());
    // pkexec gets systemctl's path as its first argument, followed by the systemctl arguments.
    return runner->run(pkexecPath, arguments);
}

namespace {

// The description of a failed privileged step; a refused prompt is reported as such.
Error failure(const std::string& verb, const CommandResult& result, bool prompted) {
    // Status -1 is reported as the program not starting, with the output as the reason.
    if (result.status == -1) {
        return Error(std::string(prompted ? "pkexec" : "systemctl") +
                     " couldn't be started: " + trimmed(result.output));
    }
    const std::string detail = trimmed(result.output);
    return Error("systemctl " + verb + " exited " + std::to_string(result.status) +
                 (detail.empty() ? "" : ": " + detail));
}

bool promptRefused(const CommandResult& result, bool prompted) {
    return prompted && (result.status == pkexecDismissed || result.status == pkexecNotAuthorized);
}

}  // namespace

void DaemonService::registerService() {
    if (options.developmentSocket) throw Error(byHand);
    if (!systemdRuns()) throw Error(noSystemd);

    // This is read before the run, because only a run through pkexec has its statuses 126 and 127
    // read as a refused prompt.
    const bool prompted = !options.isPrivileged();
    const CommandResult result = runPrivileged({"enable", "--now", socketUnit()});
    const bool refused = promptRefused(result, prompted);
    // Success clears the awaiting flag and a refusal sets it; any other failure leaves it as it
    // was.
    if (result.ok() || refused) setAwaitingApproval(plist, refused);
    if (refused) throw Error(refusedPrompt);
    if (!result.ok()) throw failure("enable", result, prompted);
}

void DaemonService::unregisterService() {
    if (options.developmentSocket) throw Error(byHand);
    if (!systemdRuns()) throw Error(noSystemd);

    const bool prompted = !options.isPrivileged();
    // Stopping the service too ends a helper that is still running from an earlier request.
    const CommandResult result = runPrivileged({"disable", "--now", socketUnit(), serviceUnit()});
    // Only success clears the flag; a refused or failed disable keeps it.
    if (result.ok()) setAwaitingApproval(plist, false);
    if (promptRefused(result, prompted)) throw Error(refusedPrompt);
    if (!result.ok()) throw failure("disable", result, prompted);
}

}  // namespace quillfern::servicemanagement
