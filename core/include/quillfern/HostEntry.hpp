#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/Hash.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

// One hosts entry: an address with its host names, a comment, on or off.
struct HostEntry {
    Uuid id = Uuid::random();
    std::string address;  // as typed or read, not normalised
    std::vector<std::string> hostnames;
    std::string comment;  // without its "#"; may be empty
    bool enabled = true;  // off is written behind "# "

    HostEntry() = default;
    HostEntry(Uuid id, std::string address, std::vector<std::string> hostnames, std::string comment,
              bool enabled);

    // The entry one line of hosts text stands for (with a new random id), or nothing when the
    // line is no entry. A line that is off must hold a valid address and valid names to count.
    static std::optional<HostEntry> fromLine(std::string_view line);

    // The entry as one hosts line in the standard format (no line feed).
    std::string line() const;
    void appendLine(std::string& out) const;

    // The host names joined by single spaces.
    std::string hostnamesText() const;
    // Replaces the host names with the text split at SPACE, TAB and ",", empty pieces dropped.
    void setHostnamesText(std::string_view text);

    bool operator==(const HostEntry&) const = default;
};

// One line of the hosts file outside profile blocks. An unedited line is written back exactly as
// read; an edited or added one in the standard format.
//
// The entry as read ("parsed") is not stored: it is always the reading of `raw` (without a final
// carriage return) with this line's id, so it is recomputed on demand. That keeps a parsed
// 8 MiB hosts file small. `hasParsed` says whether the line was read as an entry.
struct HostsLine {
    Uuid id = Uuid::random();
    std::string raw;                 // as read (no line feed), or the rendering of an added entry
    std::optional<HostEntry> entry;  // the current entry, edits included
    bool hasParsed = false;          // the line was read from `raw` as an entry

    HostsLine() = default;
    HostsLine(Uuid id, std::string raw, std::optional<HostEntry> entry, bool hasParsed);

    // A line as read from the file. Its entry is read from the text without a final carriage
    // return, which `raw` keeps, so CR LF files read clean entries and are written back as read.
    static HostsLine fromRaw(std::string_view raw);
    // A line added in the application; it always renders from its entry.
    static HostsLine fromEntry(HostEntry entry);

    // The entry as it was read; nothing for added lines and lines that are no entry.
    std::optional<HostEntry> parsed() const;

    // The text to write for this line (no line feed).
    std::string text() const;
    void appendText(std::string& out) const;

    bool operator==(const HostsLine&) const = default;
};

// Stored form inside profiles.json: keys "address", "comment", "enabled", "hostnames", "id", all
// required on reading (a missing key or wrong type throws nlohmann::json::exception); other keys
// are ignored. Texts that are not valid UTF-8 are written with U+FFFD in place of the bad bytes.
void to_json(nlohmann::json& json, const HostEntry& entry);
void from_json(const nlohmann::json& json, HostEntry& entry);

}  // namespace quillfern

template <>
struct std::hash<quillfern::HostEntry> {
    std::size_t operator()(const quillfern::HostEntry& e) const noexcept;
};

template <>
struct std::hash<quillfern::HostsLine> {
    std::size_t operator()(const quillfern::HostsLine& line) const noexcept;
};
