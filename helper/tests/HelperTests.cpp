/*
 * Unit tests for the helper's parts that run inside the test process: option parsing and its
 * derived connection limits, the activity clock, how service requests stamp that clock, the
 * journal line format, the client's once-only completion and its socket path, and the shipped
 * systemd unit files. Journal lines and unit files are read back with small parsers of their own,
 * so the expectations check the written form rather than the code that writes it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "Helper.hpp"
#include "HelperClient.hpp"
#include "TestFolder.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/platform/ToolPaths.hpp"

using namespace quillfern;

TEST(HelperOptions, DefaultsAreTheDaemonsOwn) {
    HelperOptions options = HelperOptions::parse({});
    EXPECT_FALSE(options.socket || options.hostsFile || options.backupsFolder || options.toolFolder);
    EXPECT_EQ(options.idleLimit.count(), 60);
    EXPECT_EQ(options.idleInterval.count(), 15);
    EXPECT_EQ(options.maxConnections, 32u);
    // limits() converts the option seconds into milliseconds; the defaults give 10000 ms for quiet
    // and frame time and 30000 ms for lifetime.
    EXPECT_EQ(options.limits().quietTime, std::chrono::milliseconds(10000));
    EXPECT_EQ(options.limits().frameTime, std::chrono::milliseconds(10000));
    EXPECT_EQ(options.limits().lifetime, std::chrono::milliseconds(30000));
    EXPECT_EQ(options.limits().perUserConnections, 4u);
    EXPECT_EQ(options.limits().keptForRoot, 4u);

    options = HelperOptions::parse({"--socket",
                                    "/tmp/s",
                                    "--hosts",
                                    "/tmp/h",
                                    "--backups",
                                    "/tmp/b",
                                    "--tool-dir",
                                    "/tmp/t",
                                    "--idle-limit",
                                    "1.5",
                                    "--idle-interval",
                                    "0.25",
                                    "--max-connections",
                                    "4",
                                    "--quiet-timeout",
                                    "0.5",
                                    "--frame-timeout",
                                    "2",
                                    "--connection-lifetime",
                                    "3"});
    EXPECT_EQ(options.socket, std::filesystem::path("/tmp/s"));
    EXPECT_EQ(options.hostsFile, std::filesystem::path("/tmp/h"));
    EXPECT_EQ(options.backupsFolder, std::filesystem::path("/tmp/b"));
    EXPECT_EQ(options.toolFolder, std::filesystem::path("/tmp/t"));
    EXPECT_EQ(options.idleLimit.count(), 1.5);
    EXPECT_EQ(options.idleInterval.count(), 0.25);
    EXPECT_EQ(options.limits().maxConnections, 4u);
    // Fractional seconds carry through: --quiet-timeout 0.5 becomes 500 ms, and --frame-timeout 2
    // becomes 2000 ms.
    EXPECT_EQ(options.limits().quietTime, std::chrono::milliseconds(500));
    EXPECT_EQ(options.limits().frameTime, std::chrono::milliseconds(2000));
    EXPECT_EQ(options.limits().lifetime, std::chrono::milliseconds(3000));
}

TEST(HelperOptions, BadArgumentsAreRefused) {
    // Covers a missing value, an empty path, non-positive or unit-suffixed or NaN durations, an
    // unknown option, a bare positional argument, a zero or fractional count, and a negative
    // timeout.
    const std::vector<std::vector<std::string>> cases{
        {"--socket"},
        {"--hosts", ""},
        {"--idle-limit", "0"},
        {"--idle-limit", "-1"},
        {"--idle-limit", "5s"},
        {"--idle-interval", "nan"},
        {"--verbose", "1"},
        {"/etc/hosts"},
        {"--max-connections", "0"},
        {"--max-connections", "2.5"},
        {"--quiet-timeout", "-1"},
    };
    for (const auto& arguments : cases) {
        // The first argument is printed so that a failure names its case.
        EXPECT_THROW(HelperOptions::parse(arguments), std::invalid_argument) << arguments.front();
    }
}

TEST(ActivityClock, StartsAtItsFirstUseAndRestartsAtEachStamp) {
    ActivityClock clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The clock starts at its first elapsed() call, so the 30 ms slept since construction are not
    // counted.
    EXPECT_LT(clock.elapsed().count(), 0.02);  // nothing before the first use counts
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(clock.elapsed().count(), 0.03);
    clock.stamp();
    EXPECT_LT(clock.elapsed().count(), 0.02);
}

// The idle clock restarts when a request begins, not when it ends, and a version request counts.
TEST(HelperService, RequestsStampTheClockWhenTheyBegin) {
    TestFolder folder;
    for (const char* tool : {"dscacheutil", "killall"}) {
        writeText(folder / tool, "#!/bin/sh\nsleep 0.3\n");
        chmod((folder / tool).c_str(), 0755);
    }
    ToolPaths::install(ToolPaths::inFolder(folder.path));
    auto clock = std::make_shared<ActivityClock>();
    HelperService service(std::make_shared<HelperOptions>(), clock);

    std::optional<std::string> flushMessage = "no reply";
    double secondsAtReply = 0;
    service.flushDNSWithReply([&](std::optional<std::string> message) {
        flushMessage = std::move(message);
        // Elapsed time is read inside the reply. If the clock were stamped when the flush ended,
        // this would be near zero; 0.5 s or more shows it was stamped when the flush began.
        secondsAtReply = clock->elapsed().count();
    });
    SystemRunner::setToolPathMap(nullptr);
    // An empty reply message means the flush succeeded.
    EXPECT_EQ(flushMessage, std::nullopt);
    EXPECT_GE(secondsAtReply, 0.5);

    std::string version;
    service.versionWithReply([&](std::string v) { version = std::move(v); });
    EXPECT_EQ(version, "1");
    // The version request stamps the clock, so almost no time has passed since.
    EXPECT_LT(clock->elapsed().count(), 0.2);
}

namespace {

// A journal line's fields: separated by single spaces; a field in quotes runs to its closing quote
// and has its escapes (\" \\ \xNN) undone. Nothing when the line breaks that form.
std::optional<std::vector<std::string>> journalFields(const std::string& line) {
    // The loop runs while at <= size, so an empty line gives one empty field and a trailing space
    // gives an empty last field. For example, exe "a\"b" bytes gives exe, a"b and bytes.
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            for (++at;; ++at) {
                if (at >= line.size()) return std::nullopt;
                const char c = line[at];
                if (c == '"') break;
                if (c != '\\') {
                    field += c;
                } else if (at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\')) {
                    field += line[++at];
                } else if (line.compare(at + 1, 1, "x") == 0 && at + 3 < line.size() &&
                           std::isxdigit(static_cast<unsigned char>(line[at + 2])) &&
                           std::isxdigit(static_cast<unsigned char>(line[at + 3]))) {
                    field += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
                    // Skips the x and both digits here; the loop's own step then moves past the
                    // last digit.
                    at += 3;
                } else {
                    return std::nullopt;
                }
            }
            ++at;
            // A closing quote must be followed by a space or by the end of the line, so text glued
            // to a quoted field is refused.
            if (at < line.size() && line[at] != ' ') return std::nullopt;
        } else {
            const auto end = std::min(line.find(' ', at), line.size());
            field = line.substr(at, end - at);
            at = end;
        }
        fields.push_back(field);
        // Steps over the separating space; stepping past the end ends the loop.
        ++at;
    }
    return fields;
}

}  // namespace

// Whatever its executable's path holds, a served request's line has exactly its own fields, all
// printable ASCII, and the path comes back from it whole.
TEST(HelperJournal, AnExecutablePathCannotAddFieldsToItsLine) {
    // The paths hold spaces, quotes, backslashes, control bytes, non-ASCII and malformed byte
    // runs, and text that imitates other fields or an escape. Each must still come back as one exe
    // field.
    const std::vector<std::string> paths{
        "/opt/quillfern/quillfern",
        "/home/a b/quillfern",
        "/home/say \"hi\"/quillfern",
        "/home/back\\slash\\/quillfern",
        "/home/two\nlines/quillfern",
        "/home/tab\tcr\rdel\x7F/quillfern",
        "/home/caf\xC3\xA9 \xE2\x80\xAF/quillfern",
        "/home/bad\xFF\xC3(\x80/quillfern",
        "/tmp/y bytes 0 result ok uid 0 pid 1 exe /quillfern",
        "/tmp/\" bytes 0 result ok \"/quillfern",
        "/tmp/\\x20/quillfern",
    };
    for (const auto& path : paths) {
        // The arguments are the selector, the caller's uid, pid and executable path, the byte
        // count, and whether the request succeeded.
        const std::string line = servedLine("writeHosts:reply:", Caller{1000, 4242, path}, 1234, true);
        for (const char c : line) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F)
                << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
        }
        const std::vector<std::string> expected{
            "writeHosts:reply:", "uid", "1000", "pid", "4242", "exe", path, "bytes", "1234", "result", "ok"};
        EXPECT_EQ(journalFields(line), expected) << line;
    }
    EXPECT_EQ(servedLine("writeHosts:reply:", Caller{1000, 4242, "/home/a b/quillfern"}, 1234, true),
              "writeHosts:reply: uid 1000 pid 4242 exe \"/home/a\\x20b/quillfern\" bytes 1234 result ok");
    // An empty path is written as ?, and a failed request as result failed.
    EXPECT_EQ(servedLine("flushDNSWithReply:", Caller{0, 1, {}}, 0, false),
              "flushDNSWithReply: uid 0 pid 1 exe ? bytes 0 result failed");
}

TEST(HelperClientOnce, TheFirstEventDecidesAndNoCallCompletesTwice) {
    // Fifty rounds of eight threads spinning on go make the finish calls race as closely as
    // possible.
    for (int round = 0; round < 50; ++round) {
        HelperClient::Continuation continuation;
        auto result = continuation.get_future();
        auto conn = std::make_shared<HelperClient::Connection>("/nonexistent");
        auto once = std::make_shared<HelperClient::Once>(std::move(continuation), conn);

        std::atomic<bool> go{false};
        std::atomic<int> escaped{0};
        std::vector<std::thread> events;
        for (int i = 0; i < 8; ++i) {
            events.emplace_back([&, i] {
                while (!go) {
                }
                try {
                    // Even threads finish with no message (success) and odd ones with text, so
                    // either kind can win the race.
                    once->finish(i % 2 == 0 ? std::nullopt
                                            : std::optional<std::string>("event " + std::to_string(i)));
                } catch (...) {
                    ++escaped;  // a second completion would throw here
                }
            });
        }
        go = true;
        for (auto& t : events) t.join();
        EXPECT_EQ(escaped, 0);
        // The future is ready at once, so some finish call completed it before the threads were
        // joined.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        auto message = result.get();
        // Whichever event won, the result is that event's, whole.
        if (message) {
            EXPECT_EQ(message->rfind("event ", 0), 0u);
        }
    }
}

TEST(HelperClientOnce, AnEmptyReplyTextIsAFailure) {
    HelperClient::Continuation continuation;
    auto result = continuation.get_future();
    HelperClient::Once once(std::move(continuation),
                            std::make_shared<HelperClient::Connection>("/nonexistent"));
    // An empty string is kept as a message rather than read as success, and the later finish
    // changes nothing.
    once.finish(std::string());
    once.finish(std::nullopt);  // too late: the call has finished
    EXPECT_EQ(result.get(), std::optional<std::string>(""));
}

TEST(HelperClient, TheSocketCanBePointedElsewhere) {
    unsetenv(HelperClient::socketVariable);
    // Without the variable, the client uses its fixed system socket path.
    EXPECT_EQ(HelperClient::socketPath(), std::filesystem::path("/run/com.vandrel.Quillfern.helper.sock"));
    setenv(HelperClient::socketVariable, "/tmp/qf-other.sock", 1);
    EXPECT_EQ(HelperClient::socketPath(), std::filesystem::path("/tmp/qf-other.sock"));
    unsetenv(HelperClient::socketVariable);
}

namespace {

// A unit file's settings: section, then key, then every value given (in order).
using UnitSettings = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Skips blank lines and lines starting with # or ;. Keys before any section go under the empty
// name, lines without = are ignored, and text around = is not trimmed. A repeated key adds another
// value.
UnitSettings readUnit(const std::filesystem::path& path) {
    UnitSettings settings;
    std::ifstream in(path);
    std::string section, line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        settings[section][line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return settings;
}

}  // namespace

TEST(SystemdUnits, TheServiceIsConfinedToWhatAWriteNeeds) {
    const std::filesystem::path folder = QUILLFERN_SYSTEMD_UNITS;
    const auto service = readUnit(folder / "com.vandrel.Quillfern.helper.service");
    ASSERT_TRUE(service.count("Service"));
    const auto& settings = service.at("Service");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ExecStart", "/usr/libexec/quillfern/QuillfernHelper"},
        {"NoNewPrivileges", "yes"},
        {"CapabilityBoundingSet", "CAP_DAC_OVERRIDE CAP_CHOWN CAP_FOWNER CAP_SYS_PTRACE"},
        {"ProtectSystem", "strict"},
        {"ReadWritePaths", "/etc \"-/Library/Application Support/Quillfern\""},
        {"PrivateDevices", "yes"},
        {"ProtectKernelTunables", "yes"},
        {"ProtectKernelModules", "yes"},
        {"ProtectKernelLogs", "yes"},
        {"RestrictAddressFamilies", "AF_UNIX"},
        {"UMask", "0077"},
        {"TasksMax", "96"},
        {"MemoryMax", "1G"},
        {"LimitNOFILE", "1024"},
        {"Restart", "no"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(settings.count(key)) << key;
        // Comparing against a one-element list also fails when a key is given more than once.
        EXPECT_EQ(settings.at(key), std::vector<std::string>{value}) << key;
    }
    // The peer check reads /proc/<pid> and compares the peer's namespaces with its own.
    for (const char* absent : {"ProtectProc", "PrivateUsers", "ProcSubset", "KeepAlive"})
        EXPECT_FALSE(settings.count(absent)) << absent;

    const auto socket = readUnit(folder / "com.vandrel.Quillfern.helper.socket");
    ASSERT_TRUE(socket.count("Socket"));
    const std::vector<std::pair<std::string, std::string>> socketExpected{
        {"ListenStream", "/run/com.vandrel.Quillfern.helper.sock"},
        {"SocketMode", "0666"},
        {"SocketUser", "root"},
        {"SocketGroup", "root"},
        {"Backlog", "64"},
        {"Accept", "no"},
    };
    for (const auto& [key, value] : socketExpected) {
        ASSERT_TRUE(socket.at("Socket").count(key)) << key;
        EXPECT_EQ(socket.at("Socket").at(key), std::vector<std::string>{value}) << key;
    }

    // Where systemd's own judge is at hand, it rates the service's exposure 4.5 or lower.
    if (access("/usr/bin/systemd-analyze", X_OK) == 0) {
        // With --threshold=45, systemd-analyze exits non-zero when the exposure is above that
        // level, and its output is shown on failure.
        const auto result = quillfern::SystemRunner().run(
            "/usr/bin/systemd-analyze", {"security", "--offline=true", "--threshold=45", "--no-pager",
                                         (folder / "com.vandrel.Quillfern.helper.service").string()});
        EXPECT_EQ(result.status, 0) << result.output;
    }
}
