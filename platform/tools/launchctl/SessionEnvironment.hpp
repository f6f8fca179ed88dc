#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillfern/CommandRunner.hpp"

namespace quillfern::launchctl {

// A failure the tool reports on stderr with status 1; what() is the whole message.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The environment of the user's login session, which setenv, unsetenv and getenv act on.
class SessionEnvironment {
public:
    virtual ~SessionEnvironment() = default;
    virtual std::optional<std::string> get(const std::string& name) = 0;
    virtual void set(const std::string& name, const std::string& value) = 0;
    virtual void unset(const std::string& name) = 0;
};

// The systemd user manager's environment, which every service it starts later inherits.
class UserManagerEnvironment final : public SessionEnvironment {
public:
    static constexpr const char* systemctlPath = "/usr/bin/systemctl";

    explicit UserManagerEnvironment(std::shared_ptr<CommandRunner> runner) : runner(std::move(runner)) {}

    std::optional<std::string> get(const std::string& name) override;
    void set(const std::string& name, const std::string& value) override;
    void unset(const std::string& name) override;

    // The variables of `systemctl show-environment` output, whose values may be shell-quoted.
    static std::map<std::string, std::string> parseShowEnvironment(const std::string& output);

private:
    std::shared_ptr<CommandRunner> runner;
};

// A per-user store in the runtime folder, readable by the user alone, for sessions without a
// user manager; it lasts as long as the runtime folder (the login session).
class StoreEnvironment final : public SessionEnvironment {
public:
    explicit StoreEnvironment(std::filesystem::path folder) : folder(std::move(folder)) {}

    std::optional<std::string> get(const std::string& name) override;
    void set(const std::string& name, const std::string& value) override;
    void unset(const std::string& name) override;

    // The store folder inside the runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>, else a
    // private folder in /tmp), created when missing. Throws SessionError when a folder on the way
    // isn't the user's own and private.
    static std::filesystem::path defaultFolder();

private:
    std::map<std::string, std::string> load() const;
    std::filesystem::path folder;
};

// The user manager when one runs for this session, otherwise the store.
std::unique_ptr<SessionEnvironment> currentSessionEnvironment();

// Runs one command line (without the program name); returns the exit status.
int run(const std::vector<std::string>& arguments, SessionEnvironment& environment, std::ostream& out,
        std::ostream& err);

}  // namespace quillfern::launchctl
