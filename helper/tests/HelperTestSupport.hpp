#pragma once

// The real QuillfernHelper in its standalone mode on a temporary socket, hosts file, backups folder
// and stand-in tools, and what its tests use to drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "HelperClient.hpp"
#include "TestFolder.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/CodeSign.hpp"
#include "quillfern/platform/XpcFrame.hpp"
#include "quillfern/platform/XpcListener.hpp"

using namespace quillfern;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path helperExecutable = QUILLFERN_HELPER_EXECUTABLE;
const fs::path testClient = QUILLFERN_TEST_CLIENT;
const std::string notAnswering =
    "Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper.";
const xpc::Hello helperHello{"QuillfernHelperProtocol", "1"};
const std::string original = "127.0.0.1 localhost\n::1 localhost\n";
const std::string updated = "127.0.0.1 localhost\n::1 localhost\n10.0.0.5 build.local\n";

// Hashes the executable's bytes with SHA-256 and writes a signature record carrying that digest,
// the identifier and the team at codesign::recordPath beside it. The record is made world-readable
// (0644) so that another process can read it.
void sign(const fs::path& executable, const std::string& identifier,
          const std::string& team = std::string(HelperInfo::teamID())) {
    int fd = open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    std::string digest = codesign::sha256OfFile(fd);
    close(fd);
    writeText(codesign::recordPath(executable), codesign::SignatureRecord{identifier, team, digest}.render());
    chmod(codesign::recordPath(executable).c_str(), 0644);
}

// With default copy options, copy_file fails with an exception when the target already exists, so
// each program can be copied into a folder only once.
fs::path copyInto(const fs::path& program, const fs::path& folder) {
    fs::create_directories(folder);
    auto copy = folder / program.filename();
    fs::copy_file(program, copy);
    return copy;
}

// The destructor kills and reaps the child only while no exit status has been collected. Once
// waitpid has reaped it, its pid may belong to another process, so signalling it again would be
// wrong.
class Process {
public:
    // errors: where its standard error goes; none, the test's own.
    Process(const fs::path& program, const std::vector<std::string>& arguments,
            const std::optional<fs::path>& errors = std::nullopt) {
        // argv[0] is the program path itself. storage keeps the strings alive while argv holds
        // pointers into them, and argv ends with the null pointer that posix_spawn requires.
        std::vector<std::string> storage{program.string()};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error is opened for appending, so several daemons started in one test add to
        // the same journal instead of overwriting it.
        if (errors)
            posix_spawn_file_actions_addopen(&actions, 2, errors->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
        // posix_spawn takes the path as given, with no PATH search, and passes the test's own
        // environment. On failure pid becomes 0, which running() and the destructor treat as never
        // started.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status once the process has ended, waiting at most the time given.
    std::optional<int> exitStatus(std::chrono::duration<double> within = 0s) {
        // Polls waitpid without blocking every 10 ms until the deadline, so the default of 0 s
        // checks once. A death by signal is reported as 128 plus the signal number: SIGKILL (9)
        // gives 137. Once found, the status is kept and returned without waiting again.
        auto until = std::chrono::steady_clock::now() + within;
        while (!status && pid > 0) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(10ms);
        }
        return status;
    }
    bool running() { return pid > 0 && !exitStatus(); }

    pid_t pid = 0;

private:
    std::optional<int> status;
};

// A plain socket to the daemon, for sending what no client would.
class RawLink {
public:
    // sun_path is copied with one byte spare, and the zeroed address keeps the terminator. A
    // refused connect only clears connected; the descriptor is still closed by the destructor.
    explicit RawLink(const fs::path& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawLink() { close(fd); }

    // The bytes that arrive until the daemon closes the link (or the time runs out: nothing).
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds within = 5000ms) {
        std::string bytes;
        auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Feeds received chunks to the frame reader until it holds a whole frame, then decodes that
    // payload. There is no time limit, so this blocks until a frame arrives or the link closes; a
    // close first gives nothing.
    std::optional<xpc::Message> readMessage() {
        xpc::FrameReader reader;
        std::string payload;
        while (reader.next(payload) != xpc::FrameReader::Status::frame) {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        return xpc::decodePayload(payload);
    }
    void sendBytes(const std::string& bytes) {
        // The daemon may hang up before it has read everything; that is the point of some cases.
        std::size_t at = 0;
        while (at < bytes.size()) {
            // MSG_NOSIGNAL turns a hang-up into a failed send instead of a SIGPIPE that would end
            // the test process.
            ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Half-closes the link: the daemon sees end of input, while the test can still read its reply.
    void endWriting() { shutdown(fd, SHUT_WR); }

    int fd = -1;
    bool connected = false;
};

// Runs a call and reports its outcome as text, so outcomes compare in one assertion.
template <typename Call>
std::string outcomeOf(Call call) {
    try {
        call();
        return "ok";
    } catch (const HostsApplyError& error) {
        return "error: " + error.message();
    }
}

class HelperEndToEnd : public ::testing::Test {
protected:
    TestFolder folder;
    fs::path socket = folder / "s";
    fs::path hosts = folder / "hosts";
    fs::path backups = folder / "backups";
    fs::path tools = folder / "tools";
    std::unique_ptr<Process> helper;

    void SetUp() override {
        writeText(hosts, original);
        // The hosts file starts at mode 0600, so tests can compare against a known mode.
        chmod(hosts.c_str(), 0600);
        fs::create_directories(tools);
        // Stand-in tools that only note their call, so no test touches the machine's resolver.
        for (const char* tool : {"dscacheutil", "killall"}) {
            auto script = tools / tool;
            // Each script appends "tool arguments" to tools.log and exits with the number in
            // tools/<tool>.status, or 0 when that file is missing. For example,
            // setToolStatus("killall", 1) makes the next killall call exit 1.
            writeText(script, "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >> '" +
                                  (folder / "tools.log").string() + "'\nexit \"$(cat '" +
                                  (tools / tool).string() + ".status' 2>/dev/null || echo 0)\"\n");
            chmod(script.c_str(), 0755);
        }
        // HelperClient reads this variable for its socket path, so clients made in the test reach
        // this daemon. TearDown removes it again so no later test inherits it.
        setenv(HelperClient::socketVariable, socket.c_str(), 1);
    }
    void TearDown() override { unsetenv(HelperClient::socketVariable); }

    std::vector<std::string> options(std::vector<std::string> extra = {}) const {
        // Every run gets all four paths, and any extra options are appended after them.
        std::vector<std::string> all{"--socket",  socket,  "--hosts",    hosts,
                                     "--backups", backups, "--tool-dir", tools};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // The daemon's standard error: its journal.
    fs::path journalFile = folder / "journal";
    std::vector<std::string> journalLines() const {
        std::istringstream in(readText(journalFile));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Starts the daemon and waits until it listens.
    void startHelper(const fs::path& executable = helperExecutable, std::vector<std::string> extra = {}) {
        helper = std::make_unique<Process>(executable, options(std::move(extra)), journalFile);
        ASSERT_GT(helper->pid, 0);
        for (int i = 0; i < 500; ++i) {
            if (RawLink(socket).connected) return;
            ASSERT_TRUE(helper->running()) << "the helper exited with " << helper->exitStatus().value_or(-1);
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the helper never listened";
    }

    std::vector<std::string> backupTexts() const {
        std::vector<std::string> texts;
        std::error_code error;
        // The error_code overload makes a missing backups folder give an empty list rather than an
        // exception, and sorting makes the order independent of the directory listing.
        for (const auto& entry : fs::directory_iterator(backups, error))
            texts.push_back(readText(entry.path()));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    std::string toolCalls() const { return readText(folder / "tools.log"); }
    void setToolStatus(const std::string& tool, int status) {
        writeText(tools / (tool + ".status"), std::to_string(status) + "\n");
    }
};

const std::string bothFlushed = "dscacheutil -flushcache\nkillall -HUP mDNSResponder\n";

}  // namespace
