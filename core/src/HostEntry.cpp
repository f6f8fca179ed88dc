/*
 * Reads and writes hosts-file lines. readEntryWords splits a line into marks, address, names and
 * comment, using one byte-wise pass for ASCII and a boundary-aware path otherwise; readEntry turns
 * those words into a HostEntry. A HostsLine does not hold its own text: it points at an offset in
 * a reference-counted HostsSource that many lines can share. It packs its size and flags into
 * bits_, and keeps a separate edited_ copy only when its entry differs from what the text reads
 * as. appendText writes the original bytes whenever they still read as the current entry, and a
 * freshly formatted line otherwise.
 */
#include "quillfern/HostEntry.hpp"

#include <nlohmann/json.hpp>

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "HostsLineReader.hpp"
#include "quillfern/BigAllocator.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace detail {

namespace {

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are stripped, not other whitespace.
std::string_view trimSpaceAndTab(std::string_view t) {
    while (!t.empty() && isSpaceOrTab(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpaceOrTab(t.back())) t.remove_suffix(1);
    return t;
}

// The shape of the entry once t is trimmed and its marks and comment are taken off: the first
// word is the address, and at least one more word must follow.
std::optional<EntryWords> splitAddress(EntryWords words, std::string_view t) {
    if (words.ascii) {
        std::size_t i = 0;
        while (i < t.size() && isSpaceOrTab(t[i])) ++i;
        std::size_t addressEnd = findSpaceOrTab(t, i);
        words.address = t.substr(i, addressEnd - i);
        words.names = t.substr(addressEnd);
        std::size_t next = addressEnd;
        while (next < t.size() && isSpaceOrTab(t[next])) ++next;
        if (words.address.empty() || next == t.size()) return std::nullopt;
        return words;
    }
    // In non-ASCII text a space or tab separates words only where both of its sides are character
    // boundaries by Text::isBoundary.
    auto separates = [&](std::size_t i) {
        char c = t[i];
        if (c != ' ' && c != '\t') return false;
        return words.ascii || (Text::isBoundary(t, i) && Text::isBoundary(t, i + 1));
    };
    std::size_t i = 0;
    while (i < t.size() && separates(i)) ++i;
    std::size_t addressStart = i;
    while (i < t.size() && !separates(i)) ++i;
    words.address = t.substr(addressStart, i - addressStart);
    words.names = t.substr(i);
    while (i < t.size() && separates(i)) ++i;
    if (words.address.empty() || i == t.size()) return std::nullopt;
    return words;
}

// In ASCII text every delimiter byte is a whole character and the only spacing is SPACE and TAB,
// so one pass over the bytes finds the marks, the address, the names and the comment.
std::optional<EntryWords> readAsciiEntryWords(std::string_view line) {
    EntryWords words;
    words.ascii = true;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end && isSpaceOrTab(*p)) ++p;
    if (p < end && *p == '#') {
        words.disabled = true;
        while (p < end && *p == '#') ++p;
        while (p < end && isSpaceOrTab(*p)) ++p;
    }
    // The first '#' after the marks starts the comment, so names can never contain '#'.
    auto hash =
        p < end ? static_cast<const char*>(std::memchr(p, '#', static_cast<std::size_t>(end - p))) : nullptr;
    if (hash) {
        words.comment = trimSpaceAndTab(std::string_view(hash + 1, static_cast<std::size_t>(end - hash - 1)));
        end = hash;
    } else {
        while (end > p && isSpaceOrTab(end[-1])) --end;
    }
    std::string_view t(p, static_cast<std::size_t>(end - p));
    std::size_t addressEnd = findSpaceOrTab(t, 0);
    if (addressEnd == 0) return std::nullopt;
    words.address = t.substr(0, addressEnd);
    words.names = t.substr(addressEnd);
    // The names part must hold at least one byte that is not spacing.
    for (char c : words.names)
        if (!isSpaceOrTab(c)) return words;
    return std::nullopt;
}

}  // namespace

std::optional<EntryWords> readEntryWords(std::string_view line, bool knownAscii) {
    // knownAscii lets a caller that has already checked the text skip the scan.
    if (knownAscii || Text::isAscii(line)) return readAsciiEntryWords(line);
    EntryWords words;
    std::string_view t = Text::trimmed(line);
    words.disabled = Text::startsWith(t, "#");
    if (words.disabled) {
        while (Text::startsWith(t, "#")) t.remove_prefix(1);
        t = Text::trimmed(t);
    }
    std::size_t hash = Text::find(t, '#');
    if (hash != std::string_view::npos) {
        words.comment = Text::trimmed(t.substr(hash + 1));
        t = t.substr(0, hash);
    }
    return splitAddress(words, t);
}

bool wordsAreValid(const EntryWords& words) {
    // The address must have an IP version by HostsCheck. ASCII names are checked with
    // isAsciiHostname, the rest with HostsCheck::isHostname.
    if (!HostsCheck::ipVersion(words.address)) return false;
    bool valid = true;
    forEachWord(
        words.names,
        [&](std::string_view name) {
            valid = valid && (words.ascii ? isAsciiHostname(name) : HostsCheck::isHostname(name));
        },
        words.ascii);
    return valid;
}

}  // namespace detail

namespace {

// The view points into text or into storage. Every call reuses storage, so each result must be
// copied before the next call; to_json copies each one into the JSON at once.
std::string_view checkedUtf8(const std::string& text, std::string& storage) {
    if (Text::isAscii(text)) return text;
    storage = Text::validUtf8(text);
    return storage;
}

// Whether the entry is exactly what the line reads as, with the line's id.
bool readsAs(std::string_view raw, const Uuid& id, const HostEntry& entry) {
    if (entry.id != id) return false;
    auto words = detail::readEntryWords(detail::withoutFinalCarriageReturn(raw));
    // entry.enabled equal to words->disabled means the on/off state differs from the text.
    if (!words || entry.enabled == words->disabled) return false;
    if (entry.address != words->address || entry.comment != words->comment) return false;
    std::size_t i = 0;
    bool same = true;
    detail::forEachWord(
        words->names,
        [&](std::string_view name) {
            if (i >= entry.hostnames.size() || entry.hostnames[i] != name) same = false;
            ++i;
        },
        words->ascii);
    if (!same || i != entry.hostnames.size()) return false;
    // A commented line counts only if its words are valid, the same rule readEntry applies.
    return !words->disabled || detail::wordsAreValid(*words);
}

}  // namespace

HostEntry::HostEntry(Uuid id, std::string address, std::vector<std::string> hostnames, std::string comment,
                     bool enabled)
    : id(id),
      address(std::move(address)),
      hostnames(std::move(hostnames)),
      comment(std::move(comment)),
      enabled(enabled) {}

namespace detail {

// Builds the entry in place: parsing block lists makes this the hottest path.
bool readEntry(std::string_view line, std::optional<HostEntry>& out, bool knownAscii) {
    auto words = readEntryWords(line, knownAscii);
    if (!words) return false;
    // Disabled lines are entries only when their words are valid. So a comment such as "# see the
    // docs" fails, since "see" has no IP version.
    if (words->disabled && !wordsAreValid(*words)) return false;
    // Most lines have a few names: gather them on the stack so the list is allocated once.
    std::string_view found[8];
    std::size_t count = 0;
    forEachWord(
        words->names,
        [&](std::string_view name) {
            if (count < std::size(found)) found[count] = name;
            ++count;
        },
        words->ascii);
    // Filled in place: no temporary strings or lists to move.
    HostEntry& entry = out.emplace();
    entry.address = std::string(words->address);
    if (!words->comment.empty()) entry.comment = std::string(words->comment);
    entry.enabled = !words->disabled;
    entry.hostnames.reserve(count);
    // With more than 8 names the stack copy is incomplete, so the names are walked a second time.
    if (count <= std::size(found))
        for (std::size_t i = 0; i < count; ++i) entry.hostnames.emplace_back(found[i]);
    else
        forEachWord(
            words->names, [&](std::string_view name) { entry.hostnames.emplace_back(name); }, words->ascii);
    return true;
}

std::uint32_t LineAccess::flagsFor(std::string_view raw, bool ascii) {
    auto words = readEntryWords(withoutFinalCarriageReturn(raw), ascii);
    if (!words) return 0;
    // A valid disabled line gets readAsEntry alone, with readEnabled and nowEnabled both clear. An
    // enabled line gets all three flags, and text that is no entry gets 0.
    if (words->disabled) return wordsAreValid(*words) ? std::uint32_t{HostsLine::readAsEntry} : 0;
    return HostsLine::readAsEntry | HostsLine::readEnabled | HostsLine::nowEnabled;
}

namespace {

using detail::hugePage;

// A big text gets its own mapping on transparent huge pages where the system offers them: the
// first touch of an 8 MiB copy then costs a few faults instead of two thousand.
void* allocateSource(std::size_t bytes, std::size_t& mappedLength) {
    mappedLength = 0;
    // mappedLength 0 tells release to free the block with operator delete rather than munmap.
    if (bytes < hugePage) return ::operator new(bytes);
    // Rounds up to whole huge pages. For example, two and a half pages' worth maps three pages and
    // advises two.
    std::size_t length = (bytes + hugePage - 1) / hugePage * hugePage;
    void* p = detail::mapHugeAligned(length);
    // Whole huge pages only: the tail stays on small pages, so no more memory is resident than used.
    std::size_t whole = bytes / hugePage * hugePage;
    if (whole) ::madvise(p, whole, MADV_HUGEPAGE);
    mappedLength = length;
    return p;
}

}  // namespace

HostsSource* newSource(std::string_view text, const Uuid& base, bool ascii) {
    std::size_t mapped = 0;
    // The header and the text share one block, and the text is copied in right after the header.
    void* memory = allocateSource(sizeof(HostsSource) + text.size(), mapped);
    auto* source = new (memory) HostsSource();
    source->base = base;
    source->size = text.size();
    source->mappedLength = mapped;
    source->ascii = ascii;
    if (!text.empty()) std::memcpy(source->data(), text.data(), text.size());
    return source;
}

SourceRef::SourceRef(const SourceRef& other) : source_(other.source_) {
    // A relaxed increment suffices because the source copied from already holds a reference.
    if (source_) source_->refs.fetch_add(1, std::memory_order_relaxed);
}

SourceRef& SourceRef::operator=(const SourceRef& other) {
    // Copy then swap: the old source is released when copy is destroyed, and self-assignment works
    // too.
    SourceRef copy(other);
    std::swap(source_, copy.source_);
    return *this;
}

void SourceRef::release(HostsSource* source) noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // acq_rel makes other holders' writes visible before the destroy.
    if (source->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // mappedLength is read before the destructor runs.
    std::size_t mapped = source->mappedLength;
    source->~HostsSource();
    if (mapped)
        ::munmap(source, mapped);
    else
        ::operator delete(source);
}

}  // namespace detail

std::optional<HostEntry> HostEntry::fromLine(std::string_view line) {
    std::optional<HostEntry> entry;
    detail::readEntry(line, entry, false);
    return entry;
}

void HostEntry::appendLine(std::string& out) const {
    if (!enabled) out += "# ";
    out += address;
    out += '\t';
    for (std::size_t i = 0; i < hostnames.size(); ++i) {
        if (i) out += ' ';
        out += hostnames[i];
    }
    std::string_view note = Text::trimmed(comment);
    if (!note.empty()) {
        out += "\t# ";
        out += note;
    }
}

std::string HostEntry::line() const {
    std::string out;
    appendLine(out);
    return out;
}

std::string HostEntry::hostnamesText() const {
    std::string out;
    for (std::size_t i = 0; i < hostnames.size(); ++i) {
        if (i) out += ' ';
        out += hostnames[i];
    }
    return out;
}

void HostEntry::setHostnamesText(std::string_view text) {
    hostnames.clear();
    // Spaces, tabs and commas all separate names.
    for (std::string_view piece : Text::split(text, " \t,", false)) hostnames.emplace_back(piece);
}

namespace {

// The source holds only this text, with the line's id as its base.
detail::SourceRef standaloneSource(std::string_view raw, const Uuid& id) {
    return detail::SourceRef(detail::newSource(raw, id, Text::isAscii(raw)));
}

}  // namespace

HostsLine::HostsLine() : source_(standaloneSource({}, Uuid::random())) {}

HostsLine::HostsLine(Uuid id, std::string_view raw, std::optional<HostEntry> entry, bool hasParsed)
    : source_(standaloneSource(raw, id)) {
    setSize(raw.size());
    // Read as an entry only when the text reads as one: a line that claimed an entry its text does
    // not hold would report one and have none to give.
    if (hasParsed) setFlags(detail::LineAccess::flagsFor(raw, source_.get()->ascii));
    // setEntry then decides whether a separate edited copy is needed.
    setEntry(std::move(entry));
}

HostsLine::HostsLine(const HostsLine& other)
    : source_(other.source_),
      offset_(other.offset_),
      bits_(other.bits_),
      edited_(other.edited_ ? std::make_unique<std::optional<HostEntry>>(*other.edited_) : nullptr) {}

HostsLine& HostsLine::operator=(const HostsLine& other) {
    // A copy is built first and then moved in, so a failing copy leaves this line unchanged.
    if (this != &other) *this = HostsLine(other);
    return *this;
}

HostsLine::~HostsLine() = default;

HostsLine HostsLine::fromRaw(std::string_view raw) {
    bool ascii = Text::isAscii(raw);
    auto* source = detail::newSource(raw, Uuid::random(), ascii);
    return detail::LineAccess::adopt(source, 0, raw.size(), detail::LineAccess::flagsFor(raw, ascii));
}

HostsLine HostsLine::fromEntry(HostEntry entry) {
    Uuid id = entry.id;
    // hasParsed is false, so no flags come from the text and setEntry keeps the entry as an edited
    // copy.
    std::string raw = entry.line();
    return HostsLine(id, raw, std::move(entry), false);
}

void HostsLine::refuseSize() {
    throw std::length_error("A line is 512 MB or longer, more than Quillfern can read.");
}

namespace {

// What a line moved from reads: no text, and the nil id.
constinit const detail::HostsSource noSource{};

// A line moved from has no source; noSource gives it empty text and the nil id.
const detail::HostsSource& sourceOf(const detail::SourceRef& ref) {
    const detail::HostsSource* source = ref.get();
    return source ? *source : noSource;
}

}  // namespace

Uuid HostsLine::id() const {
    // Lines of one source share its base id and differ by their offset.
    return detail::lineID(sourceOf(source_).base, offset_);
}

std::string_view HostsLine::raw() const {
    // The size lives in the bits of bits_ under sizeMask, and the flags in the rest.
    return {sourceOf(source_).data() + offset_, bits_ & sizeMask};
}

// The text is read again on every call. The id is set to the line's own, and enabled follows the
// text.
std::optional<HostEntry> HostsLine::parsed() const {
    if (!(bits_ & readAsEntry)) return std::nullopt;
    std::optional<HostEntry> read;
    detail::readEntry(detail::withoutFinalCarriageReturn(raw()), read, sourceOf(source_).ascii);
    if (read) read->id = id();
    return read;
}

std::optional<HostEntry> HostsLine::entry() const {
    if (edited_) return *edited_;
    auto current = parsed();
    // Without an edit, the on/off state comes from nowEnabled, not from the text.
    if (current) current->enabled = bits_ & nowEnabled;
    return current;
}

bool HostsLine::hasEntry() const {
    return edited_ ? edited_->has_value() : (bits_ & readAsEntry) != 0;
}

std::optional<Uuid> HostsLine::entryID() const {
    if (edited_) return *edited_ ? std::optional<Uuid>((*edited_)->id) : std::nullopt;
    if (bits_ & readAsEntry) return id();
    return std::nullopt;
}

bool HostsLine::enabled() const {
    if (edited_) return *edited_ && (*edited_)->enabled;
    return (bits_ & readAsEntry) && (bits_ & nowEnabled);
}

bool HostsLine::hasParsed() const {
    return bits_ & readAsEntry;
}

void HostsLine::setEntry(std::optional<HostEntry> entry) {
    // An entry that is the reading of the text, on or off, needs no copy of its own.
    if (entry && (bits_ & readAsEntry) && entry->id == id()) {
        bool on = entry->enabled;
        entry->enabled = (bits_ & readEnabled) != 0;
        if (entry == parsed()) {
            edited_.reset();
            setFlags(on ? flags() | nowEnabled : flags() & ~nowEnabled);
            return;
        }
        // enabled is restored before the entry is stored as an edit.
        entry->enabled = on;
    }
    edited_ = std::make_unique<std::optional<HostEntry>>(std::move(entry));
}

void HostsLine::setEnabled(bool on) {
    // An edit that holds no entry, or an unedited line that reads as none, ignores the call.
    if (edited_) {
        if (*edited_) (*edited_)->enabled = on;
    } else if (bits_ & readAsEntry) {
        setFlags(on ? flags() | nowEnabled : flags() & ~nowEnabled);
    }
}

void HostsLine::setRaw(std::string_view text) {
    // Made apart and then moved in, so that a failure leaves the line as it was.
    HostsLine next(NoSource{});
    next.source_ = standaloneSource(text, id());
    next.setSize(text.size());
    // The entry as read becomes the reading of the new text, if it reads as one.
    if (bits_ & readAsEntry) next.setFlags(detail::LineAccess::flagsFor(text, next.source_.get()->ascii));
    auto current = entry();
    // When the new text reads differently from the current entry, that entry is kept as an edit,
    // so it survives the text change.
    if (current != next.entry())
        next.edited_ = std::make_unique<std::optional<HostEntry>>(std::move(current));
    *this = std::move(next);
}

void HostsLine::appendText(std::string& out) const {
    if (!edited_) {
        // Unedited: as read, unless switched on or off.
        if (!(bits_ & readAsEntry) || ((bits_ & readEnabled) != 0) == ((bits_ & nowEnabled) != 0)) {
            out += raw();
            return;
        }
        entry()->appendLine(out);
        return;
    }
    const auto& current = *edited_;
    if (!current) {
        out += raw();
    } else if (!(bits_ & readAsEntry)) {
        current->appendLine(out);
    } else if (readsAs(raw(), id(), *current)) {
        out += raw();
    } else {
        current->appendLine(out);
    }
}

std::string HostsLine::text() const {
    std::string out;
    appendText(out);
    return out;
}

bool HostsLine::operator==(const HostsLine& other) const {
    // Same source, offset and bits, with no edits on either side, means the lines are equal
    // without reading anything.
    if (source_.get() == other.source_.get() && offset_ == other.offset_ && bits_ == other.bits_ &&
        !edited_ && !other.edited_)
        return true;
    return id() == other.id() && raw() == other.raw() && hasParsed() == other.hasParsed() &&
           entry() == other.entry();
}

void to_json(nlohmann::json& json, const HostEntry& entry) {
    std::string storage;
    auto names = nlohmann::json::array();
    // Non-ASCII text passes through Text::validUtf8 before it goes into the JSON.
    for (const auto& name : entry.hostnames) names.push_back(checkedUtf8(name, storage));
    json = nlohmann::json::object();
    json["address"] = checkedUtf8(entry.address, storage);
    json["comment"] = checkedUtf8(entry.comment, storage);
    json["enabled"] = entry.enabled;
    json["hostnames"] = std::move(names);
    json["id"] = entry.id.string();
}

void from_json(const nlohmann::json& json, HostEntry& entry) {
    auto idText = json.at("id").get<std::string>();
    auto id = Uuid::parse(idText);
    // A missing member or a wrong type throws from at() or get(). A bad id throws type_error 302.
    if (!id) throw nlohmann::json::type_error::create(302, "\"" + idText + "\" is not a UUID", &json);
    entry.id = *id;
    entry.address = json.at("address").get<std::string>();
    entry.hostnames = json.at("hostnames").get<std::vector<std::string>>();
    entry.comment = json.at("comment").get<std::string>();
    entry.enabled = json.at("enabled").get<bool>();
}

}  // namespace quillfern

std::size_t std::hash<quillfern::HostEntry>::operator()(const quillfern::HostEntry& e) const noexcept {
    std::size_t seed = std::hash<quillfern::Uuid>{}(e.id);
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(e.address));
    for (const auto& name : e.hostnames) quillfern::detail::hashCombine(seed, std::hash<std::string>{}(name));
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(e.comment));
    quillfern::detail::hashCombine(seed, e.enabled);
    return seed;
}

// These are the fields operator== compares, so lines that compare equal also hash equal.
std::size_t std::hash<quillfern::HostsLine>::operator()(const quillfern::HostsLine& line) const noexcept {
    std::size_t seed = std::hash<quillfern::Uuid>{}(line.id());
    quillfern::detail::hashCombine(seed, std::hash<std::string_view>{}(line.raw()));
    if (auto entry = line.entry())
        quillfern::detail::hashCombine(seed, std::hash<quillfern::HostEntry>{}(*entry));
    quillfern::detail::hashCombine(seed, line.hasParsed());
    return seed;
}
