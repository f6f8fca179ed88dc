#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/XpcListener.hpp"

namespace quillfern {

// How this run of the daemon is set up. The defaults are the daemon's own; the options exist for
// development and tests (a socket of their own, a hosts file and backups folder in a temporary
// folder, stand-in tools of their own, a shorter idle period).
struct HelperOptions {
    std::optional<std::filesystem::path> socket;  // listen here instead of systemd's socket
    std::optional<std::filesystem::path> hostsFile;
    std::optional<std::filesystem::path> backupsFolder;
    std::optional<std::filesystem::path> toolFolder;  // holds dscacheutil and killall
    std::chrono::duration<double> idleLimit{60};
    std::chrono::duration<double> idleInterval{15};
    // Bounds on the work other processes can make (ListenerLimits).
    std::size_t maxConnections = 32;
    std::chrono::duration<double> quietTimeout{10};
    std::chrono::duration<double> frameTimeout{10};
    std::chrono::duration<double> connectionLifetime{30};

    static constexpr const char* usage =
        "usage: QuillfernHelper [--socket PATH] [--hosts FILE] [--backups FOLDER] [--tool-dir FOLDER]\n"
        "                       [--idle-limit SECONDS] [--idle-interval SECONDS]\n"
        "                       [--max-connections N] [--quiet-timeout SECONDS] [--frame-timeout SECONDS]\n"
        "                       [--connection-lifetime SECONDS]\n";

    xpc::ListenerLimits limits() const;

    // Throws std::invalid_argument naming what is wrong.
    static HelperOptions parse(const std::vector<std::string>& arguments);
};

// When the last request began; the daemon's one lock guards it.
class ActivityClock {
public:
    using Clock = std::chrono::steady_clock;
    void stamp();
    // Since the last stamp; the first use without one starts the clock now.
    std::chrono::duration<double> elapsed();

private:
    std::mutex activityLock;
    std::optional<Clock::time_point> lastActivity;
};

// One line per event on standard error (the journal under systemd), each written whole.
void journal(const std::string& line);

// Who asked, for the journal.
struct Caller {
    uid_t uid = 0;
    pid_t pid = 0;
    std::filesystem::path executable;
};

// The journal's line for one served request: never the text itself, only its size and whether
// the request succeeded. The executable is quoted, with '"' and '\' as \" and \\ and every other
// byte outside printable ASCII, space included, as \xNN; "?" when unknown.
std::string servedLine(std::string_view selector, const Caller& caller, std::size_t bytes, bool succeeded);

// Answers one connection's requests.
class HelperService final : public QuillfernHelperProtocol {
public:
    HelperService(std::shared_ptr<const HelperOptions> options, std::shared_ptr<ActivityClock> clock,
                  Caller caller = {})
        : options(std::move(options)), clock(std::move(clock)), caller(std::move(caller)) {}

    void versionWithReply(VersionReply reply) override;
    void writeHosts(const std::string& text, Reply reply) override;
    void flushDNSWithReply(Reply reply) override;

private:
    std::shared_ptr<const HelperOptions> options;
    std::shared_ptr<ActivityClock> clock;
    Caller caller;
};

// Only root and the members of this group (a build setting) may use the helper: the users who
// could change the hosts file with sudo anyway.
std::string administratorsGroup();

// Removes what interrupted writes left behind: temporary hosts files beside the target and staged
// backup copies, none that a write is still using.
void removeLeftovers(const HelperOptions& options);

// The daemon's backups folder is for root alone (its names tell when the hosts file changed): a
// folder made by an earlier version is closed to others. Only a real folder of this process's
// user is touched.
void closeBackupsFolder(const HelperOptions& options);

// Gives every accepted connection a HelperService of its own.
class ListenerDelegate {
public:
    ListenerDelegate(std::shared_ptr<const HelperOptions> options, std::shared_ptr<ActivityClock> clock)
        : options(std::move(options)), clock(std::move(clock)) {}
    bool shouldAcceptNewConnection(xpc::ExportedConnection& connection);

private:
    std::shared_ptr<const HelperOptions> options;
    std::shared_ptr<ActivityClock> clock;
};

// The daemon: listens, serves, and ends the process once idle. Returns only on a start-up failure.
int helperMain(int argc, char** argv);

}  // namespace quillfern
