// The real QuillfernHelper in its standalone mode on a temporary socket, hosts file and backups
// folder, with the stand-in DNS tools this build made:
// - the latency of a small write and of an 8 MiB write through the application's HelperClient
//   (one write per repetition; read the _median rows), and of a version request on a new link;
// - the daemon's resident memory and thread count while 1,000 connections are held open, and
//   while 100 connections each hold an 8 MiB frame one byte short, and again after they closed.
// Run it as root (or as a member of the administrators' group), signed as the application.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HelperClient.hpp"
#include "HostsBenchFile.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/platform/XpcFrame.hpp"

using namespace quillfern;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

int connectTo(const fs::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Waits for the daemon's hello; false when the link closed or nothing came in time.
bool readHello(int fd, std::chrono::milliseconds within) {
    xpc::FrameReader reader;
    std::string payload;
    auto until = std::chrono::steady_clock::now() + within;
    while (reader.next(payload) != xpc::FrameReader::Status::frame) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return true;
}

// The daemon, started once for the whole run.
class Daemon {
public:
    Daemon() {
        std::string pattern = "/tmp/qf-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        socketPath = folder / "s";
        std::ofstream(folder / "hosts") << "127.0.0.1 localhost\n";
        // Another build's daemon (signed, its record beside it) can be measured instead.
        const char* other = std::getenv("QUILLFERN_BENCH_HELPER");
        std::vector<std::string> storage{other != nullptr ? other : QUILLFERN_HELPER_EXECUTABLE,
                                         "--socket",
                                         socketPath.string(),
                                         "--hosts",
                                         (folder / "hosts").string(),
                                         "--backups",
                                         (folder / "backups").string(),
                                         "--idle-limit",
                                         "3600"};
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("can't start the helper");
        // systemd's default soft limit for a service.
        rlimit files{1024, 0};
        rlimit old{};
        prlimit(pid, RLIMIT_NOFILE, nullptr, &old);
        files.rlim_max = old.rlim_max;
        prlimit(pid, RLIMIT_NOFILE, &files, nullptr);
        for (int i = 0; i < 500; ++i) {
            int fd = connectTo(socketPath);
            if (fd >= 0) {
                close(fd);
                setenv(HelperClient::socketVariable, socketPath.c_str(), 1);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        throw std::runtime_error("the helper never listened");
    }
    ~Daemon() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A field of /proc/<pid>/status as a number (kB for the Vm fields).
    long status(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(field + ":", 0) == 0)
                return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
        return -1;
    }
    void sample(benchmark::State& state, const std::string& when) const {
        state.counters["rss_" + when + "_MiB"] = static_cast<double>(status("VmRSS")) / 1024.0;
        state.counters["threads_" + when] = static_cast<double>(status("Threads"));
    }

    fs::path folder;
    fs::path socketPath;
    pid_t pid = 0;
};

Daemon& daemon() {
    static Daemon instance;
    return instance;
}

void writeAlternating(benchmark::State& state, const std::string& first, const std::string& second) {
    HelperClient client;
    client.write(first);
    bool flip = false;
    for (auto _ : state) {
        client.write(flip ? first : second);
        flip = !flip;
    }
}

void BM_SmallWrite(benchmark::State& state) {
    daemon();
    writeAlternating(state, "127.0.0.1 localhost\n::1 localhost\n",
                     "127.0.0.1 localhost\n::1 localhost\n10.0.0.5 build.local\n");
}
BENCHMARK(BM_SmallWrite)
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LargeWrite(benchmark::State& state) {
    daemon();
    const std::string large = bench::generateHostsFile(HostsCheck::writeLimit);
    writeAlternating(state, large, large.substr(0, large.size() - 1));
    state.counters["bytes"] = static_cast<double>(large.size());
}
BENCHMARK(BM_LargeWrite)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A version request on a new connection: what the link itself costs (accepting, the peer check,
// the hello, the request's sender check, the journal line), without file work or DNS flush.
void BM_VersionRoundTrip(benchmark::State& state) {
    Daemon& helper = daemon();
    const std::string request = xpc::encode(xpc::Request{"versionWithReply:", {}});
    for (auto _ : state) {
        int fd = connectTo(helper.socketPath);
        const bool answered =
            fd >= 0 && readHello(fd, 5s) &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
            readHello(fd, 5s);  // any whole frame: here the reply
        if (fd >= 0) close(fd);
        if (!answered) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_VersionRoundTrip)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 1,000 connections opened as fast as possible and held without a word.
void BM_IdleConnectionFlood(benchmark::State& state) {
    Daemon& helper = daemon();
    for (auto _ : state) {
        helper.sample(state, "before");
        std::vector<int> links;
        for (int i = 0; i < 1000; ++i) {
            int fd = connectTo(helper.socketPath);
            if (fd >= 0) links.push_back(fd);
        }
        std::this_thread::sleep_for(1s);
        helper.sample(state, "during");
        for (int fd : links) close(fd);
        std::this_thread::sleep_for(2s);
        helper.sample(state, "after");
        state.counters["connected"] = static_cast<double>(links.size());
    }
}
BENCHMARK(BM_IdleConnectionFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100 connections, each sending an 8 MiB frame one byte short and then waiting.
void BM_HalfSentFrames(benchmark::State& state) {
    Daemon& helper = daemon();
    const std::size_t length = 8 * 1024 * 1024;
    const std::string header{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                             static_cast<char>(length >> 8), static_cast<char>(length)};
    const std::string body(length - 1, 'a');
    for (auto _ : state) {
        helper.sample(state, "before");
        std::vector<int> links;
        int sent = 0;
        for (int i = 0; i < 100; ++i) {
            int fd = connectTo(helper.socketPath);
            if (fd < 0) continue;
            links.push_back(fd);
            if (!readHello(fd, 2s)) continue;
            timeval limit{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string bytes = header + body;
            std::size_t at = 0;
            while (at < bytes.size()) {
                ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (at == bytes.size()) ++sent;
        }
        std::this_thread::sleep_for(1s);
        helper.sample(state, "during");
        for (int fd : links) close(fd);
        std::this_thread::sleep_for(2s);
        helper.sample(state, "after");
        state.counters["frames_sent"] = sent;
    }
}
BENCHMARK(BM_HalfSentFrames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A thousand links need more descriptors than the usual soft limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
