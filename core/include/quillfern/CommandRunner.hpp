#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfern {

// The outcome of one command: its termination status (-1 when it could not be started) and
// everything it wrote to stdout and stderr, in the order the bytes reached the shared pipe.
struct CommandResult {
    int status = 0;
    std::string output;

    CommandResult() = default;
    CommandResult(int status, std::string output) : status(status), output(std::move(output)) {}

    bool ok() const { return status == 0; }
    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

// Runs an executable by absolute path, without a shell. Never throws: a tool that cannot be
// started is reported as status -1.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

// The runner of the real system.
class SystemRunner final : public CommandRunner {
public:
    // Maps a tool path to the executable that actually runs it on this platform. The core keeps
    // the macOS tool paths; the platform layer installs a map to its stand-ins. Unset: identity.
    using ToolPathMap = std::function<std::string(const std::string&)>;
    static void setToolPathMap(ToolPathMap map);
    static std::string resolveToolPath(const std::string& path);

    CommandResult run(const std::string& path, const std::vector<std::string>& arguments) override;
};

// Starts nothing: records every call and answers from a table (see run for the key order).
class FakeRunner final : public CommandRunner {
public:
    void setAnswer(const std::string& key, CommandResult result);
    std::vector<std::vector<std::string>> calls() const;
    CommandResult run(const std::string& path, const std::vector<std::string>& arguments) override;

private:
    mutable std::mutex lock;
    std::vector<std::vector<std::string>> _calls;
    std::map<std::string, CommandResult> answers;
};

namespace DNSFlush {
struct Command {
    std::string path;
    std::vector<std::string> arguments;
};
const std::vector<Command>& commands();
// Absent on success, otherwise one message.
std::optional<std::string> run(CommandRunner& runner);
}  // namespace DNSFlush

}  // namespace quillfern
