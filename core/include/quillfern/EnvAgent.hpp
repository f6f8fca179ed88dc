#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillfern/EnvConfig.hpp"

namespace quillfern {

// The per-user login agent that runs `launchctl setenv` for every application variable at login.
namespace EnvAgent {

inline constexpr std::string_view label = "com.vandrel.Quillfern.env";
inline constexpr std::string_view fileName = "com.vandrel.Quillfern.env.plist";

// One `<launchctl> setenv NAME 'value'` line per pair, joined with "\n", no final line feed.
std::string script(const EnvPairs& pairs, std::string_view launchctl);
// Why the agent cannot carry these pairs, or nothing. XML 1.0 cannot hold most control
// characters at all, and a reader turns a carriage return into a line feed, so such a value would
// not read back as written.
std::optional<std::string> valueProblem(const EnvPairs& pairs);
// The property list file in the XML format; identical input gives identical bytes. Throws
// std::invalid_argument with valueProblem's message for pairs it cannot carry.
std::string plistData(const EnvPairs& pairs, std::string_view launchctl);
// The pairs of such a property list (XML or binary), or nothing when it is not one of ours.
std::optional<EnvPairs> parse(std::string_view data);

}  // namespace EnvAgent

}  // namespace quillfern
