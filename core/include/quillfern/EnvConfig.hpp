#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quillfern/Hash.hpp"

namespace quillfern {

// What applications get: (name, value) pairs in order.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// One environment variable. The value is carried unchanged everywhere; `secret` only masks it on
// screen and `note` is never written anywhere but the settings file.
struct EnvVariable {
    std::string id;
    std::string name;
    std::string value;
    bool enabled = false;
    bool forApps = false;
    bool forShells = false;
    bool secret = false;
    std::string note;

    friend bool operator==(const EnvVariable&, const EnvVariable&) = default;
};

// One PATH folder; the empty folder stands for the PATH that applications or shells already have.
struct PathEntry {
    std::string id;
    std::string folder;
    bool enabled = true;

    // A new id, the existing-PATH entry, on.
    PathEntry();
    PathEntry(std::string id, std::string folder, bool enabled);

    bool isExistingPath() const { return folder.empty(); }
    friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

// The whole environment settings, stored as environment.json.
struct EnvConfig {
    std::vector<EnvVariable> variables;
    std::vector<PathEntry> path;
    bool managePath = false;
    bool pathForApps = false;
    bool pathForShells = false;

    friend bool operator==(const EnvConfig&, const EnvConfig&) = default;

    // The settings before anything was set: no variables, one existing-PATH entry (new id), PATH
    // not managed, for applications and shells on.
    static EnvConfig initial();

    // Every variable off and PATH management off; the lists survive for later.
    EnvConfig everythingOff() const;

    // The bytes of environment.json: pretty-printed, member names sorted. Throws std::system_error
    // when a text is not valid UTF-8.
    std::string encoded() const;
    // The settings of an environment.json, or nothing when any member is missing or mistyped.
    static std::optional<EnvConfig> decode(std::string_view bytes);

    // The body lines of the ~/.zprofile block.
    std::vector<std::string> zprofileLines() const;
    // What applications get (login agent and launchctl setenv).
    EnvPairs appVariables() const;
    std::vector<std::string> appVariableNames() const;
    bool writesNothing() const;
};

// The JSON object form of the settings, shared with the last-apply record.
nlohmann::json toJson(const EnvConfig& config);
// Throws nlohmann::json::exception (or std::invalid_argument for a bad id) on any shape error.
EnvConfig envConfigFromJson(const nlohmann::json& object);

namespace Shell {
// Single-quotes a text so that a POSIX shell reads back exactly that text.
std::string quote(std::string_view text);
}  // namespace Shell

}  // namespace quillfern

template <>
struct std::hash<quillfern::EnvVariable> {
    std::size_t operator()(const quillfern::EnvVariable& v) const noexcept;
};
template <>
struct std::hash<quillfern::PathEntry> {
    std::size_t operator()(const quillfern::PathEntry& e) const noexcept;
};
template <>
struct std::hash<quillfern::EnvConfig> {
    std::size_t operator()(const quillfern::EnvConfig& c) const noexcept;
};
