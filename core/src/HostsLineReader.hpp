#pragma once

// Reading the shape of one hosts line without allocating, shared by the entry reader, the
// renderer's "is this line unedited" test and the write-safety check.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "quillfern/HostEntry.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/Text.hpp"

namespace quillfern::detail {

struct EntryWords {
    bool ascii = false;  // the line is ASCII: every delimiter byte is a whole character
    bool disabled = false;
    std::string_view address;
    std::string_view names;    // the text holding the host names; see forEachWord
    std::string_view comment;  // trimmed
};

// Offset of the first SPACE or TAB byte from `from` on, or the text's size; eight bytes at a time,
// since block lists make this the innermost loop of reading a hosts file.
inline std::size_t findSpaceOrTab(std::string_view text, std::size_t from) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        std::uint64_t spaces = word ^ (ones * ' '), tabs = word ^ (ones * '\t');
        // A zero byte marks a match; the lowest flagged byte is exact.
        std::uint64_t found = ((spaces - ones) & ~spaces & highs) | ((tabs - ones) & ~tabs & highs);
        if (found) return i + static_cast<std::size_t>(std::countr_zero(found) >> 3);
    }
    for (; i < text.size(); ++i)
        if (text[i] == ' ' || text[i] == '\t') return i;
    return text.size();
}

// Calls visit(word) for each word of text, split at SPACE and TAB (whole characters only; in
// ASCII text every byte is one).
template <typename Visit>
void forEachWord(std::string_view text, Visit visit, bool ascii = false) {
    if (ascii) {
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = findSpaceOrTab(text, start);
            if (end > start) visit(text.substr(start, end - start));
            start = end + 1;
        }
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != ' ' && c != '\t') continue;
        if (!ascii && (!Text::isBoundary(text, i) || !Text::isBoundary(text, i + 1))) continue;
        if (i > start) visit(text.substr(start, i - start));
        start = i + 1;
    }
    if (text.size() > start) visit(text.substr(start));
}

// The line's address, names and comment when it has the shape of an entry (two words or more);
// whether a line that is off holds a valid entry is not judged here.
// knownAscii: the caller has found the text the line comes from to be ASCII.
std::optional<EntryWords> readEntryWords(std::string_view line, bool knownAscii = false);

// The host name rule for a name of ASCII bytes.
bool isAsciiHostname(std::string_view name);

// Whether the address and every name are valid (what a line that is off must have).
bool wordsAreValid(const EntryWords& words);

// Reads the entry a line stands for into out; false when the line is no entry.
bool readEntry(std::string_view line, std::optional<HostEntry>& out, bool knownAscii);

// The text lines are read from, kept once: the header is followed by the text's bytes. The ids of
// its lines are `base` with the line's offset (unique in the text) mixed into its last four bytes.
struct HostsSource {
    std::atomic<std::size_t> refs{1};
    Uuid base;
    std::size_t size = 0;
    std::size_t mappedLength = 0;  // the mapping's length when the memory came from mmap
    bool ascii = false;            // the whole text is ASCII
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* data() { return reinterpret_cast<char*>(this + 1); }
    std::string_view text() const { return {data(), size}; }
};

// A new source holding a copy of the text, with one reference.
HostsSource* newSource(std::string_view text, const Uuid& base, bool ascii);

inline Uuid lineID(const Uuid& base, std::uint32_t offset) {
    Uuid id = base;
    for (int i = 0; i < 4; ++i) id.bytes[12 + i] ^= static_cast<unsigned char>(offset >> (8 * i));
    return id;
}

// What the check and the parser need of a line's insides.
struct LineAccess {
    // A line of the source (whose reference count the caller raises once for all its lines).
    static HostsLine adopt(HostsSource* source, std::uint32_t offset, std::size_t size, std::uint32_t flags) {
        HostsLine line(HostsLine::NoSource{});
        line.source_ = SourceRef(source);
        line.offset_ = offset;
        line.setSize(size);
        line.setFlags(flags);
        return line;
    }
    // Flags of a line read from text: whether it reads as an entry, and its state.
    static std::uint32_t flagsFor(std::string_view raw, bool ascii);
    [[noreturn]] static void refuseSize() { HostsLine::refuseSize(); }

    // A block whose entries are read from these lines of the source.
    static HostsBlock block(std::string name, const SourceRef& source,
                            std::vector<std::pair<std::uint32_t, std::uint32_t>> lines) {
        HostsBlock block;
        block.name = std::move(name);
        block.source_ = source;
        block.lines_ = std::move(lines);
        return block;
    }
    static bool sameLines(const HostsBlock& a, const HostsBlock& b) {
        return a.source_.get() == b.source_.get() && a.lines_ == b.lines_ && a.held_ == b.held_;
    }
    static std::vector<HostEntry> readBlock(const HostsBlock& block);

    static HostsSource* source(const HostsLine& line) { return line.source_.get(); }
    static const HostEntry* edited(const HostsLine& line) { return line.editedEntry(); }
    static bool isEdited(const HostsLine& line) { return line.edited_ != nullptr; }
    static bool readAsEntry(const HostsLine& line) { return line.bits_ & HostsLine::readAsEntry; }
    static bool nowEnabled(const HostsLine& line) { return line.bits_ & HostsLine::nowEnabled; }
    static bool ascii(const HostsLine& line) {
        const HostsSource* source = line.source_.get();
        return !source || source->ascii;  // a line moved from has no text
    }
};

inline std::string_view withoutFinalCarriageReturn(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace quillfern::detail
