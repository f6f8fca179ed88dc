/*
 * Runs external tools and collects their combined output, and adds a recording test double and the
 * DNS cache flush on top. SystemRunner::run passes the named path through a process-wide map that
 * can be replaced under a mutex, then spawns the tool with stdin from /dev/null and with stdout
 * and stderr sharing one pipe. It reads that pipe to end of file and only then reaps the child.
 * FakeRunner records each call and answers from a table keyed by the tool's last path component
 * and its arguments. DNSFlush::run sends its fixed commands through whichever runner it is given.
 */
#include "quillfern/CommandRunner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "quillfern/Utf8.hpp"

extern char** environ;

namespace quillfern {

namespace {

// Function-local statics are built on first use rather than during static initialisation, so the
// lock and the map exist whenever a caller first reaches them.
std::mutex& toolMapLock() {
    static std::mutex m;
    return m;
}

// While this map tests false, resolveToolPath returns each path unchanged; setToolPathMap installs
// a replacement.
SystemRunner::ToolPathMap& toolMap() {
    static SystemRunner::ToolPathMap map;
    return map;
}

// "/usr/bin/killall" gives "killall"; a path with no slash comes back whole.
std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Status -1 marks a tool that never started, since a real run yields an exit code from 0 to 255 or
// 128 plus a signal number.
CommandResult startFailure(int error) {
    return {-1, std::strerror(error)};
}

}  // namespace

void SystemRunner::setToolPathMap(ToolPathMap map) {
    std::lock_guard guard(toolMapLock());
    toolMap() = std::move(map);
}

// The map is called while the lock is held, so it must not call setToolPathMap or resolveToolPath
// itself, or the thread would deadlock on the non-recursive mutex.
std::string SystemRunner::resolveToolPath(const std::string& path) {
    std::lock_guard guard(toolMapLock());
    return toolMap() ? toolMap()(path) : path;
}

CommandResult SystemRunner::run(const std::string& path, const std::vector<std::string>& arguments) {
    const std::string executable = resolveToolPath(path);

    int fds[2];
    // Close-on-exec keeps the pipe out of other spawned processes; the copies that adddup2 makes
    // on stdout and stderr drop that flag, so only those reach the tool.
    if (pipe2(fds, O_CLOEXEC) != 0) return startFailure(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin on /dev/null, a tool that reads input sees end of file at once instead of waiting
    // on this process's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    // argv[0] keeps the path the caller named, as a shell would.
    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(path);
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The tool starts with no blocked signals and default dispositions, whatever this process
    // (a daemon that ignores SIGPIPE, a thread that blocks signals) has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn does no PATH search, so the resolved executable must be a real path; argv[0]
    // still carries the unresolved name.
    const int spawnError = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never see end of file
    // while this process still holds it.
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        return startFailure(spawnError);
    }

    // Read to end of file before waiting, so a chatty child never blocks on a full pipe.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);

    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its exit code; a tool killed by a signal gives 128 plus the signal
    // number, so SIGKILL (9) gives 137.
    int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    // Output that is not valid UTF-8 is dropped whole, while the status is kept.
    return {status, isValidUtf8(bytes) ? bytes : std::string()};
}

// A later answer for the same key replaces the earlier one.
void FakeRunner::setAnswer(const std::string& key, CommandResult result) {
    std::lock_guard guard(lock);
    answers[key] = std::move(result);
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep calling
// run.
std::vector<std::vector<std::string>> FakeRunner::calls() const {
    std::lock_guard guard(lock);
    return _calls;
}

// Tries the most specific key first: for "/usr/bin/killall -HUP mDNSResponder" it checks "killall
// -HUP mDNSResponder", then "killall -HUP", then "killall". A call that matches none succeeds with
// status 0 and empty output.
CommandResult FakeRunner::run(const std::string& path, const std::vector<std::string>& arguments) {
    std::lock_guard guard(lock);
    const std::string tool = lastComponent(path);
    std::vector<std::string> call{tool};
    call.insert(call.end(), arguments.begin(), arguments.end());
    _calls.push_back(call);

    std::string full = tool;
    for (const auto& a : arguments) full += " " + a;
    if (auto it = answers.find(full); it != answers.end()) return it->second;
    if (!arguments.empty()) {
        if (auto it = answers.find(tool + " " + arguments.front()); it != answers.end()) return it->second;
    }
    if (auto it = answers.find(tool); it != answers.end()) return it->second;
    return {0, ""};
}

namespace DNSFlush {

const std::vector<Command>& commands() {
    static const std::vector<Command> list{
        {"/usr/bin/dscacheutil", {"-flushcache"}},
        {"/usr/bin/killall", {"-HUP", "mDNSResponder"}},
    };
    return list;
}

// Both commands run even when the first one fails. The result is nothing only when each exits 0;
// otherwise it is something like "DNS flush: dscacheutil exited 1, killall exited -1".
std::optional<std::string> run(CommandRunner& runner) {
    std::string failures;
    for (const auto& command : commands()) {
        CommandResult result = runner.run(command.path, command.arguments);
        if (result.status != 0) {
            if (!failures.empty()) failures += ", ";
            failures += lastComponent(command.path) + " exited " + std::to_string(result.status);
        }
    }
    if (failures.empty()) return std::nullopt;
    return "DNS flush: " + failures;
}

}  // namespace DNSFlush

}  // namespace quillfern
