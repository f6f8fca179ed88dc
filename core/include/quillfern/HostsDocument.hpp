#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/BigAllocator.hpp"
#include "quillfern/HostEntry.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

// A named, switchable set of entries; one that is on is written as a marked block at the end of
// the hosts file.
struct HostsProfile {
    // The symbol of a profile made from a block that no saved profile matches.
    static constexpr std::string_view defaultSymbol = "square.stack.3d.up";

    Uuid id = Uuid::random();
    std::string name;
    std::string symbol;
    bool enabled = false;
    std::vector<HostEntry> entries;

    HostsProfile() = default;
    HostsProfile(Uuid id, std::string name, std::string symbol, bool enabled, std::vector<HostEntry> entries);

    // The name as written into the block markers: line feeds become spaces, ">>>" and "<<<" go,
    // trimmed, and "Untitled" when nothing is left.
    std::string markerName() const;

    bool operator==(const HostsProfile&) const = default;
};

// One profile block as found in the hosts file. A parsed block keeps its lines as views into the
// document's text and reads its entries when asked, each time with the same ids.
class HostsBlock {
public:
    static constexpr std::string_view beginPrefix = "# >>> Quillfern profile: ";
    static constexpr std::string_view endPrefix = "# <<< Quillfern profile: ";
    static constexpr std::string_view beginSuffix = " >>>";
    static constexpr std::string_view endSuffix = " <<<";

    std::string name;  // as written in its begin line

    HostsBlock() = default;
    HostsBlock(std::string name, std::vector<HostEntry> entries);

    // The entries read from its lines, in order.
    std::vector<HostEntry> entries() const;

    bool operator==(const HostsBlock& other) const;

private:
    friend struct detail::LineAccess;
    std::vector<HostEntry> held_;
    detail::SourceRef source_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines_;  // offset and length of each entry line
};

// The parsed hosts file: its lines outside profile blocks, its closed profile blocks in file
// order, and whether it ends with a line feed.
struct HostsDocument {
    // On huge pages when big: a block list's lines are touched for the first time as it is read.
    std::vector<HostsLine, detail::BigAllocator<HostsLine>> lines;
    std::vector<HostsBlock> blocks;
    bool trailingNewline = true;  // empty, or ends with a line feed that does not follow a CR

    // The largest text parse reads: a line's place in it is kept in 32 bits.
    static constexpr std::size_t maxTextSize = 0xFFFFFFFF;

    // Reads any bytes (invalid UTF-8 is carried along untouched) and never cuts a line: a text
    // larger than maxTextSize, or with a line longer than HostsLine::maxSize, is refused whole
    // with std::length_error, whose message can be shown as is.
    static HostsDocument parse(std::string_view text);
    // Throws as parse does for a text of that size, or for that text.
    static void checkSize(std::size_t textSize);
    static void checkText(std::string_view text);

    // The document's lines followed by one block for each profile that is on, in list order.
    std::string render(const std::vector<HostsProfile>& profiles) const;
    // The document rendered with profiles made from its own blocks.
    std::string text() const;

    // The present entry of each line, in line order.
    std::vector<HostEntry> entries() const;
    void append(const HostEntry& entry);
    // The first line whose entry has this entry's id takes it; nothing changes when none has.
    void update(const HostEntry& entry);
    // Removes every line whose entry has this id.
    void remove(const Uuid& id);

    // The saved profiles switched on or off after the blocks of this document, then a new profile
    // for every block that no saved profile matches by marker name.
    std::vector<HostsProfile> merge(const std::vector<HostsProfile>& saved) const;
    // The block entries, each taking the id of the first unused saved entry with equal address,
    // names and state.
    static std::vector<HostEntry> keepEntryIDs(std::vector<HostEntry> blockEntries,
                                               const std::vector<HostEntry>& savedEntries);

    bool operator==(const HostsDocument&) const = default;
};

// The default hosts text (213 bytes, nine lines).
namespace HostsDefaults {
inline constexpr std::string_view text =
    "##\n"
    "# Host Database\n"
    "#\n"
    "# localhost is used to configure the loopback interface\n"
    "# when the system is booting.  Do not change this entry.\n"
    "##\n"
    "127.0.0.1\tlocalhost\n"
    "255.255.255.255\tbroadcasthost\n"
    "::1             localhost\n";
}  // namespace HostsDefaults

// Stored form inside profiles.json: keys "enabled", "entries", "id", "name", "symbol", all
// required on reading; other keys are ignored.
void to_json(nlohmann::json& json, const HostsProfile& profile);
void from_json(const nlohmann::json& json, HostsProfile& profile);

}  // namespace quillfern

template <>
struct std::hash<quillfern::HostsProfile> {
    std::size_t operator()(const quillfern::HostsProfile& p) const noexcept;
};
template <>
struct std::hash<quillfern::HostsBlock> {
    std::size_t operator()(const quillfern::HostsBlock& b) const noexcept;
};
template <>
struct std::hash<quillfern::HostsDocument> {
    std::size_t operator()(const quillfern::HostsDocument& d) const noexcept;
};
