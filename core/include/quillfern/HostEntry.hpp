#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

namespace detail {
struct HostsSource;
struct LineAccess;

// A shared reference to the text lines are read from; copies share it.
class SourceRef {
public:
    SourceRef() = default;
    explicit SourceRef(HostsSource* source) : source_(source) {}  // takes one reference
    SourceRef(const SourceRef& other);
    SourceRef(SourceRef&& other) noexcept : source_(other.source_) { other.source_ = nullptr; }
    SourceRef& operator=(const SourceRef& other);
    SourceRef& operator=(SourceRef&& other) noexcept {
        std::swap(source_, other.source_);
        return *this;
    }
    ~SourceRef() {
        if (source_) release(source_);
    }
    HostsSource* get() const { return source_; }

private:
    static void release(HostsSource* source) noexcept;
    HostsSource* source_ = nullptr;
};
}  // namespace detail

// One line of the hosts file outside profile blocks. An unedited line is written back exactly as
// read; an edited or added one in the standard format.
//
// Block lists bring hundreds of thousands of lines, so a line is small: its text is a view into
// the text it was read from (kept once, shared by every line of the document and its copies), its
// id derives from that text's id and the line's place in it, and the entry it stands for is read
// from the text whenever asked. Only an edited entry is held apart; switching an entry on or off
// is a flag.
class HostsLine {
public:
    // The longest text a line holds (its length is kept in 29 bits); longer ones are refused with
    // std::length_error, never cut.
    static constexpr std::size_t maxSize = (std::size_t{1} << 29) - 1;

    // An empty line with a new id.
    HostsLine();
    // A line with this text; `entry` is its current entry, and hasParsed says whether the text was
    // read as an entry (that reading, with this id, is the entry as read). A text that reads as no
    // entry has no entry as read, whatever hasParsed says.
    HostsLine(Uuid id, std::string_view raw, std::optional<HostEntry> entry, bool hasParsed);
    HostsLine(const HostsLine& other);
    // A line moved from is left an empty line without an entry (its id is the nil UUID).
    HostsLine(HostsLine&& other) noexcept
        : source_(std::move(other.source_)),
          offset_(std::exchange(other.offset_, 0)),
          bits_(std::exchange(other.bits_, 0)),
          edited_(std::move(other.edited_)) {}
    HostsLine& operator=(const HostsLine& other);
    HostsLine& operator=(HostsLine&& other) noexcept {
        if (this != &other) {
            // Taken out first: the other line keeps no source, neither its own nor this one's old one.
            detail::SourceRef taken(std::move(other.source_));
            source_ = std::move(taken);
            offset_ = std::exchange(other.offset_, 0);
            bits_ = std::exchange(other.bits_, 0);
            edited_ = std::move(other.edited_);
        }
        return *this;
    }
    ~HostsLine();

    // A line as read from the file. Its entry is read from the text without a final carriage
    // return, which `raw` keeps, so CR LF files read clean entries and are written back as read.
    static HostsLine fromRaw(std::string_view raw);
    // A line added in the application; it always renders from its entry.
    static HostsLine fromEntry(HostEntry entry);

    // Identity of the line; equals the entry's id when the line was read as an entry.
    Uuid id() const;
    // The line as read (no line feed), or the rendering of an added entry.
    std::string_view raw() const;
    // The current entry, edits included; nothing for blank lines, comments and lines that are no
    // entry. Made afresh at every call: prefer the accessors below where they do.
    std::optional<HostEntry> entry() const;
    bool hasEntry() const;
    // The current entry's id; nothing without an entry.
    std::optional<Uuid> entryID() const;
    // The current entry is present and on.
    bool enabled() const;
    // The line was read from `raw` as an entry.
    bool hasParsed() const;
    // The entry as it was read; nothing for added lines and lines that are no entry.
    std::optional<HostEntry> parsed() const;

    // Replaces the current entry (raw and the entry as read stay).
    void setEntry(std::optional<HostEntry> entry);
    // Switches the current entry on or off; nothing without an entry.
    void setEnabled(bool on);
    // Replaces the text as read (the id stays); the entry as read becomes the reading of the new
    // text, and the current entry stays.
    void setRaw(std::string_view raw);

    // The text to write for this line (no line feed).
    std::string text() const;
    void appendText(std::string& out) const;

    // All of id, raw, the current entry and hasParsed.
    bool operator==(const HostsLine& other) const;

private:
    friend struct detail::LineAccess;
    struct NoSource {};
    explicit HostsLine(NoSource) {}
    // `bits_` holds the text's length and three flags.
    static constexpr std::uint32_t sizeMask = maxSize;
    enum : std::uint32_t { readAsEntry = 1u << 29, readEnabled = 1u << 30, nowEnabled = 1u << 31 };
    std::uint32_t flags() const { return bits_ & ~sizeMask; }
    void setFlags(std::uint32_t flags) { bits_ = (bits_ & sizeMask) | (flags & ~sizeMask); }
    void setSize(std::size_t size) {
        if (size > maxSize) refuseSize();
        bits_ = flags() | static_cast<std::uint32_t>(size);
    }
    [[noreturn]] static void refuseSize();

    // The current entry as read with its state flag: no edit beyond on or off.
    bool unedited() const { return !edited_; }
    const HostEntry* editedEntry() const { return edited_ && *edited_ ? &**edited_ : nullptr; }

    detail::SourceRef source_;  // none only in a line moved from
    std::uint32_t offset_ = 0;  // where raw begins in the source's text; unique there, so part of the id
    std::uint32_t bits_ = 0;
    std::unique_ptr<std::optional<HostEntry>> edited_;  // the current entry when set apart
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
