#pragma once

// What the check of a whole document and the kept findings share: the view of one entry, its
// error findings and the keys of its names.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "HostsLineReader.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Text.hpp"

namespace quillfern::detail {

inline constexpr std::string_view open = "\u201C";
inline constexpr std::string_view close = "\u201D";

inline std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    out += open;
    out += Text::validUtf8(text);
    out += close;
    return out;
}

enum class NameProblem { none, empty, wildcard, webAddress, invalid, address, badPart, dash, characters };

NameProblem fastNameProblem(std::string_view name, bool* hasUpper = nullptr);

// One entry as the checks read it: held as a HostEntry, or viewed in the text it was read from.
struct EntryView {
    Uuid id;
    std::string_view address, comment;
    const std::vector<std::string>* names = nullptr;  // a held entry's names
    std::string_view namesText;                       // otherwise, the words of the text
    bool ascii = false;
    bool enabled = true;

    static EntryView of(const HostEntry& entry) {
        EntryView view;
        view.id = entry.id;
        view.address = entry.address;
        view.comment = entry.comment;
        view.names = &entry.hostnames;
        view.enabled = entry.enabled;
        return view;
    }

    template <typename Visit>
    void forEachName(Visit visit) const {
        if (names)
            for (const auto& name : *names) visit(std::string_view(name));
        else
            detail::forEachWord(namesText, visit, ascii);
    }
    bool hasNames() const { return names ? !names->empty() : !namesText.empty(); }
};

// The line's current entry as a view, when it has one.
inline bool viewOf(const HostsLine& line, EntryView& view) {
    if (const HostEntry* held = detail::LineAccess::edited(line)) {
        view = EntryView::of(*held);
        return true;
    }
    if (detail::LineAccess::isEdited(line) || !detail::LineAccess::readAsEntry(line)) return false;
    auto words = detail::readEntryWords(detail::withoutFinalCarriageReturn(line.raw()),
                                        detail::LineAccess::ascii(line));
    if (!words) return false;  // cannot happen: the line was read as an entry
    view.id = line.id();
    view.address = words->address;
    view.comment = words->comment;
    view.names = nullptr;
    view.namesText = words->names;
    view.ascii = words->ascii;
    view.enabled = detail::LineAccess::nowEnabled(line);
    return true;
}

// lowerCaseKeys, when given, receives for each name whether it is ASCII without upper case (so it
// is its own duplicate key); the check of a whole document needs that and gets it in the same pass.
void addEntryIssues(std::vector<HostsIssue>& out, const EntryView& entry, const std::string* profile,
                    bool hasVersion, std::vector<char>* lowerCaseKeys = nullptr);

inline bool namesLocalhost(const EntryView& entry) {
    if (entry.address != "127.0.0.1") return false;
    bool found = false;
    entry.forEachName([&](std::string_view name) { found = found || name == "localhost"; });
    return found;
}

struct NameKey {
    int version;
    std::string_view name;
    bool operator==(const NameKey&) const = default;
};

// A multiply-rotate hash over eight bytes at a time: cheap for short names, well mixed in
// the high bits (the table's tag) and the low bits (its index).
struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const noexcept {
        constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = static_cast<std::uint64_t>(key.version) ^ (key.name.size() * k);
        std::size_t i = 0;
        for (; i + 8 <= key.name.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, key.name.data() + i, 8);
            h = std::rotl((h ^ word) * k, 29);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, key.name.data() + i, key.name.size() - i);
        h = (h ^ tail) * k;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

}  // namespace quillfern::detail
