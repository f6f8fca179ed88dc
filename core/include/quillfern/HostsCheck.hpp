#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/HostEntry.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

// One finding of the hosts checks.
struct HostsIssue {
    // Errors block Apply; warnings are shown only. Errors sort first.
    enum class Level : int { error = 0, warning = 1 };
    // The level with that raw value; nothing for any other value.
    static std::optional<Level> levelFromRawValue(int raw);

    Level level = Level::error;
    std::string message;
    std::optional<Uuid> entryID;         // absent for findings about lines or the whole file
    std::optional<std::string> profile;  // the profile's name; absent for the file's own lines

    HostsIssue() = default;
    HostsIssue(Level level, std::string message, std::optional<Uuid> entryID,
               std::optional<std::string> profile);

    // Identity in lists: level, entry id (or "-") and message joined by "|".
    std::string id() const;

    bool operator==(const HostsIssue&) const = default;
};

// Every rule that judges hosts content. Messages are complete English texts; bytes that are not
// valid UTF-8 appear in them as U+FFFD.
namespace HostsCheck {

// The limit every caller of writeProblem passes: 8 MiB.
inline constexpr std::size_t writeLimit = 8 * 1024 * 1024;

// 4 or 6 for a valid IPv4 or IPv6 address (an IPv6 zone after "%" allowed), nothing otherwise.
std::optional<int> ipVersion(std::string_view text);
bool isIPAddress(std::string_view text);

// The message for a bad host name; nothing for a good one.
std::optional<std::string> hostnameProblem(std::string_view name);
bool isHostname(std::string_view name);

// The error findings of one entry (profile: the name of the profile it belongs to, if any).
std::vector<HostsIssue> entryIssues(const HostEntry& entry, const std::optional<std::string>& profile);

// Every finding of the document and of the profiles that are on, errors first, then by message.
std::vector<HostsIssue> check(const HostsDocument& document, const std::vector<HostsProfile>& profiles);

// Why the text must not be written, or nothing when it is safe.
std::optional<std::string> writeProblem(std::string_view text, std::size_t limit);

}  // namespace HostsCheck

}  // namespace quillfern

template <>
struct std::hash<quillfern::HostsIssue> {
    std::size_t operator()(const quillfern::HostsIssue& issue) const noexcept;
};
