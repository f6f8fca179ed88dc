/*
 * Starts and runs the daemon: helperMain parses the arguments into shared HelperOptions, installs
 * the tool paths, tidies leftovers and the backups folder, then takes systemd's socket or listens
 * on a path and hands it to a static Listener. The listener's delegate gives each accepted
 * connection its own HelperService, and all services share one ActivityClock with a detached idle
 * thread that ends the process once no request has begun for longer than idleLimit. Each request
 * stamps the clock, does its work with a fresh HostsWriter or DNSFlush run, writes one journal
 * line and then calls its reply.
 */
#include "Helper.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "quillfern/CommandRunner.hpp"
#include "quillfern/HostsWriter.hpp"
#include "quillfern/platform/ToolPaths.hpp"
#include "quillfern/platform/XpcConnection.hpp"

namespace quillfern {

#ifndef QUILLFERN_ADMIN_GROUP
#error "QUILLFERN_ADMIN_GROUP must be set by the build"
#endif

namespace fs = std::filesystem;

namespace {

// Accepts only a whole string that parses as a number above zero and at most 86400: "1.5" gives
// 1.5 s, but "1.5s" stops at the 's' (used 3 of 4) and is refused, as are "0", "-2", "nan" (NaN
// fails the > 0 test) and "" (number stays 0); a throwing stod sets used to 0 so it gets the same
// message.
std::chrono::duration<double> seconds(const std::string& option, const std::string& value) {
    std::size_t used = 0;
    double number = 0;
    try {
        number = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || !(number > 0) || number > 86400) {
        throw std::invalid_argument(option + " needs a number of seconds, not \u201C" + value + "\u201D");
    }
    return std::chrono::duration<double>(number);
}

// Starts from HostsWriter's defaults and replaces only the paths that were given, so every call
// builds an equal writer from the same options.
HostsWriter writerFor(const HelperOptions& options) {
    HostsWriter writer;
    if (options.hostsFile) writer.hostsFile = *options.hostsFile;
    if (options.backupsFolder) writer.backups.folder = *options.backupsFolder;
    return writer;
}

}  // namespace

HelperOptions HelperOptions::parse(const std::vector<std::string>& arguments) {
    HelperOptions options;
    // Options come in pairs, so i steps by two; an option last on the line with no value throws
    // before it is looked up.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
        const std::string& value = arguments[i + 1];
        if (option == "--socket") {
            options.socket = value;
        } else if (option == "--hosts") {
            options.hostsFile = value;
        } else if (option == "--backups") {
            options.backupsFolder = value;
        } else if (option == "--tool-dir") {
            options.toolFolder = value;
        } else if (option == "--idle-limit") {
            options.idleLimit = seconds(option, value);
        } else if (option == "--idle-interval") {
            options.idleInterval = seconds(option, value);
        } else if (option == "--quiet-timeout") {
            options.quietTimeout = seconds(option, value);
        } else if (option == "--frame-timeout") {
            options.frameTimeout = seconds(option, value);
        } else if (option == "--connection-lifetime") {
            options.connectionLifetime = seconds(option, value);
        } else if (option == "--max-connections") {
            std::size_t used = 0;
            long number = 0;
            try {
                number = std::stol(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // The same whole-string rule as seconds(), for whole numbers from 1 to 1024.
            if (used != value.size() || number < 1 || number > 1024)
                throw std::invalid_argument(option + " needs a number from 1 to 1024, not \u201C" + value +
                                            "\u201D");
            options.maxConnections = static_cast<std::size_t>(number);
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
        // Checked after the match, so an unknown option is reported as unknown even when its value
        // is empty.
        if (value.empty()) throw std::invalid_argument(option + " needs a value");
    }
    return options;
}

// Durations in seconds become whole milliseconds, truncated (0.0005 s gives 0 ms); 32 connections
// give 4 per user and 4 kept for root, 7 give 1 per user and none kept.
xpc::ListenerLimits HelperOptions::limits() const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    xpc::ListenerLimits limits;
    limits.maxConnections = maxConnections;
    // A few each for the others, and as many kept for root.
    limits.perUserConnections = std::max<std::size_t>(1, maxConnections / 8);
    limits.keptForRoot = maxConnections / 8;
    limits.lifetime = duration_cast<milliseconds>(connectionLifetime);
    limits.quietTime = duration_cast<milliseconds>(quietTimeout);
    limits.frameTime = duration_cast<milliseconds>(frameTimeout);
    return limits;
}

std::string administratorsGroup() {
    return QUILLFERN_ADMIN_GROUP;
}

void removeLeftovers(const HelperOptions& options) {
    writerFor(options).removeLeftovers();
}

void closeBackupsFolder(const HelperOptions& options) {
    const fs::path folder = writerFor(options).backups.folder;
    // O_NOFOLLOW refuses a link and O_DIRECTORY anything but a folder; a missing folder is
    // skipped.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // Owner and mode are checked and changed through the same descriptor, so both apply to the one
    // folder that was opened; only the mode bits change.
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 07777) != 0700) fchmod(fd, 0700);
    close(fd);
}

// Writes straight to descriptor 2 instead of std::cerr, retrying on EINTR and going on after
// partial writes; any other error or a zero-byte write drops the rest of the line.
void journal(const std::string& line) {
    const std::string whole = "QuillfernHelper: " + line + "\n";
    std::size_t at = 0;
    while (at < whole.size()) {
        const ssize_t n = ::write(2, whole.data() + at, whole.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

namespace {

// A path of the caller's choosing as one field of a journal line: in quotes, with the quote, the
// backslash and every byte that is not printable ASCII, space included, as an escape.
std::string quotedPath(const std::string& path) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte <= 0x20 || byte >= 0x7F) {
            quoted += "\\x";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

}  // namespace

// Gives e.g. the selector, then " uid 0 pid 42 exe "/opt/x" bytes 0 result ok".
std::string servedLine(std::string_view selector, const Caller& caller, std::size_t bytes, bool succeeded) {
    const std::string& executable = caller.executable.native();
    return std::string(selector) + " uid " + std::to_string(caller.uid) + " pid " +
           std::to_string(caller.pid) + " exe " + (executable.empty() ? "?" : quotedPath(executable)) +
           " bytes " + std::to_string(bytes) + " result " + (succeeded ? "ok" : "failed");
}

void ActivityClock::stamp() {
    std::lock_guard guard(activityLock);
    lastActivity = Clock::now();
}

// Without a stamp the first call starts the clock, so with the defaults (limit 60 s, interval 15
// s) an unused daemon sees 0 s at its first check near 15 s and ends near 90 s.
std::chrono::duration<double> ActivityClock::elapsed() {
    std::lock_guard guard(activityLock);
    const auto now = Clock::now();
    if (!lastActivity) lastActivity = now;
    return now - *lastActivity;
}

void HelperService::versionWithReply(VersionReply reply) {
    // Each handler stamps before its work, so idle time counts from when the last request began.
    clock->stamp();
    journal(servedLine(QuillfernHelperProtocol::versionSelector, caller, 0, true));
    reply(std::string(HelperInfo::version));
}

void HelperService::writeHosts(const std::string& text, Reply reply) {
    clock->stamp();
    // An empty message means success, hence !message in the journal; the same message goes back to
    // the caller.
    auto message = writerFor(*options).write(text);
    journal(servedLine(QuillfernHelperProtocol::writeHostsSelector, caller, text.size(), !message));
    reply(std::move(message));
}

void HelperService::flushDNSWithReply(Reply reply) {
    clock->stamp();
    SystemRunner runner;
    auto message = DNSFlush::run(runner);
    journal(servedLine(QuillfernHelperProtocol::flushDNSSelector, caller, 0, !message));
    reply(std::move(message));
}

// Accepts whatever the listener passes on; group, limits and signature requirement are set on the
// listener in helperMain. The caller's uid, pid and executable are taken once here, so every
// journal line of this connection names them.
bool ListenerDelegate::shouldAcceptNewConnection(xpc::ExportedConnection& connection) {
    connection.setExportedInterface(
        {std::string(QuillfernHelperProtocol::interfaceName), std::string(HelperInfo::version)});
    const Caller caller{connection.peer().uid, connection.peer().pid, connection.executable()};
    connection.setExportedObject(std::make_shared<HelperService>(options, clock, caller));
    connection.resume();
    return true;
}

namespace {

// Ends the process once more than the limit has passed since the last request began.
void startIdleTimer(std::shared_ptr<const HelperOptions> options, std::shared_ptr<ActivityClock> clock) {
    // The thread keeps its own shared pointers to options and clock; checks come every
    // idleInterval, so the exit can come up to one interval after the limit.
    std::thread([options, clock] {
        for (;;) {
            std::this_thread::sleep_for(options->idleInterval);
            if (clock->elapsed() > options->idleLimit) _exit(0);  // at once: running requests are not awaited
        }
    }).detach();
}

}  // namespace

// Returns 64 with the usage text on bad arguments and 1 when it can't listen; otherwise it never
// returns.
int helperMain(int argc, char** argv) {
    auto options = std::make_shared<HelperOptions>();
    try {
        *options = HelperOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "QuillfernHelper: " << error.what() << "\n" << HelperOptions::usage;
        return 64;
    }

    ToolPaths::install(options->toolFolder ? ToolPaths::inFolder(*options->toolFolder) : ToolPaths::built());
    // Buffers of a connection's large frame come from the system and go back to it when the
    // connection ends; a threshold that adapts upwards would keep them in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    removeLeftovers(*options);
    closeBackupsFolder(*options);

    int socket = -1;
    try {
        std::optional<int> passed;
        // Systemd's socket is only looked for when no --socket was given; without one either, the
        // default path for the service name is used.
        if (!options->socket) passed = xpc::systemdSocket();
        socket = passed ? *passed
                        : xpc::listenOn(
                              options->socket.value_or(xpc::defaultSocketPath(HelperInfo::machServiceName)));
    } catch (const std::exception& error) {
        std::cerr << "QuillfernHelper: can't listen: " << error.what() << "\n";
        return 1;
    }

    auto clock = std::make_shared<ActivityClock>();
    // Kept for the life of the process.
    static xpc::Listener listener(socket);
    static ListenerDelegate listenerDelegate(options, clock);
    listener.setAdmittedGroup(administratorsGroup());
    listener.setLimits(options->limits());
    listener.setJournal(journal);
    listener.setConnectionRequirement(HelperInfo::clientRequirement());
    // The lambda needs no capture because listenerDelegate is static.
    listener.setDelegate(
        [](xpc::ExportedConnection& c) { return listenerDelegate.shouldAcceptNewConnection(c); });
    // Admission group, limits, journal, requirement and delegate are all set before resume, so no
    // connection is served without them.
    listener.resume();
    startIdleTimer(options, clock);

    // pause returns after each caught signal, so the main thread waits in a loop while the
    // listener and idle threads work.
    for (;;) pause();
}

}  // namespace quillfern
