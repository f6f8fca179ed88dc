#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsFindings.hpp"

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>

#include "HostsLineReader.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace {

constexpr std::string_view open = "\u201C";
constexpr std::string_view close = "\u201D";

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    out += open;
    out += Text::validUtf8(text);
    out += close;
    return out;
}

// A NUL-terminated copy for the C parser, on the stack for texts of address length.
class CString {
public:
    explicit CString(std::string_view text) {
        if (text.size() < sizeof small_) {
            std::memcpy(small_, text.data(), text.size());
            small_[text.size()] = '\0';
        } else {
            large_.assign(text);
        }
    }
    const char* get() const { return large_.empty() ? small_ : large_.c_str(); }

private:
    char small_[80];
    std::string large_;
};

// Four decimal numbers of at most 255 without leading zeros, joined by dots: a form inet_pton
// always accepts, checked without copying. Anything else is left to inet_pton.
bool isDottedQuad(std::string_view text) {
    int octets = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && i - start < 4 && text[i] >= '0' && text[i] <= '9')
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        std::size_t digits = i - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        if (++octets == 4) return i == text.size();
        if (i == text.size() || text[i] != '.') return false;
        ++i;
    }
}

enum class NameProblem { none, empty, wildcard, webAddress, invalid, address, badPart, dash, characters };

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

NameProblem partProblem(std::string_view part) {
    if (part.empty() || (part.size() >= 64 && Text::characterCount(part) >= 64)) return NameProblem::badPart;
    if (Text::startsWith(part, "-") || Text::endsWith(part, "-")) return NameProblem::dash;
    if (!std::all_of(part.begin(), part.end(), isNameByte)) return NameProblem::characters;
    return NameProblem::none;
}

// Byte classes for names that are pure ASCII.
enum : unsigned char {
    nameByte = 1,
    digit = 2,
    dot = 4,
    star = 8,
    web = 16,
    upper = 32,
    lineFeed = 64,
    nonAscii = 128
};

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = nameByte;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = nameByte | upper;
    for (int c = '0'; c <= '9'; ++c) table[c] = nameByte | digit;
    table['_'] = nameByte;
    table['-'] = nameByte;
    table['.'] = dot;
    table['*'] = star;
    table['/'] = web;
    table[':'] = web;
    table['\n'] = lineFeed;
    for (int c = 0x80; c <= 0xFF; ++c) table[c] = nonAscii;
    return table;
}();

NameProblem generalNameProblem(std::string_view name);

// One pass over the bytes decides for a name of ASCII bytes without a line feed (so without a
// CR LF pair), where every byte is one character; any other name takes the general rules.
NameProblem byteNameProblem(std::string_view name, bool* hasUpper) {
    if (hasUpper) *hasUpper = false;
    if (name.empty()) return NameProblem::empty;
    std::string_view n = name;
    if (n.back() == '.') n.remove_suffix(1);
    unsigned char seen = 0;
    unsigned char partAll = 0xFF;  // the classes every byte of this part has
    NameProblem firstPart = NameProblem::none;
    std::size_t partStart = 0;
    auto judgePart = [&](std::size_t end) {
        std::size_t length = end - partStart;
        if (length == 0 || length >= 64)
            firstPart = NameProblem::badPart;
        else if (n[partStart] == '-' || n[end - 1] == '-')
            firstPart = NameProblem::dash;
        else if (!(partAll & nameByte))
            firstPart = NameProblem::characters;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(n.data());
    for (std::size_t i = 0; i < n.size(); ++i) {
        unsigned char c = byteClasses[bytes[i]];
        seen |= c;
        if (c & dot) {
            if (firstPart == NameProblem::none) judgePart(i);
            partStart = i + 1;
            partAll = 0xFF;
        } else {
            partAll &= c;
        }
    }
    if (firstPart == NameProblem::none) judgePart(n.size());
    if (name.size() > n.size()) seen |= dot;
    if (seen & (lineFeed | nonAscii)) {
        if (hasUpper) *hasUpper = true;  // not judged here: let the caller lower-case it
        return generalNameProblem(name);
    }
    if (hasUpper) *hasUpper = seen & upper;
    if (seen & star) return NameProblem::wildcard;
    if (seen & web) return NameProblem::webAddress;
    if (n.empty() || n.size() >= 254) return NameProblem::invalid;
    // Only digits and dots can make an IPv4 address here; IPv6 needs ":", refused above.
    bool digitsAndDots =
        !(seen & ~(digit | dot | nameByte | upper)) &&
        std::all_of(n.begin(), n.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (digitsAndDots && HostsCheck::ipVersion(n)) return NameProblem::address;
    return firstPart;
}

#if defined(__SSE2__)
// Bit i of each mask says what byte i of a name of less than 64 bytes is.
struct NameMasks {
    std::uint64_t good = 0;  // a letter, digit, "_", "-" or "."
    std::uint64_t dot = 0, dash = 0, digitOrDot = 0, upper = 0;
};

void addMasks(NameMasks& m, __m128i v, unsigned shift) {
    auto inRange = [](__m128i x, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    auto bits = [&](__m128i x) { return static_cast<std::uint64_t>(_mm_movemask_epi8(x)) << shift; };
    // Bytes of 0x80 and up are negative here, so no range takes them.
    __m128i letter = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    __m128i digit = inRange(v, '0', '9');
    __m128i dot = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    m.good |= bits(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(_mm_or_si128(dot, dash), under)));
    m.dot |= bits(dot);
    m.dash |= bits(dash);
    m.digitOrDot |= bits(_mm_or_si128(digit, dot));
    m.upper |= bits(inRange(v, 'A', 'Z'));
}

// Names in hosts files are nearly always plain: letters, digits, "-" and "_" in parts joined by
// dots. That case is decided 16 bytes at a time; anything else (or any problem) goes to the
// byte-by-byte rule, which also picks the message.
bool isPlainName(std::string_view name, bool* hasUpper) {
    std::size_t size = name.size();
    if (size == 0 || size >= 64) return false;
    NameMasks m;
    const char* p = name.data();
    if (size < 16) {
        alignas(16) char buffer[16] = {};
        std::memcpy(buffer, p, size);
        addMasks(m, _mm_load_si128(reinterpret_cast<const __m128i*>(buffer)), 0);
    } else {
        std::size_t at = 0;
        for (; at + 16 <= size; at += 16)
            addMasks(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), static_cast<unsigned>(at));
        // The last bytes, read as the final 16; bytes seen twice give the same bits.
        if (at < size)
            addMasks(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16)),
                     static_cast<unsigned>(size - 16));
    }
    const std::uint64_t all = (std::uint64_t{1} << size) - 1;
    if ((m.good & all) != all) return false;
    // Parts are split after one final dot is dropped.
    std::size_t length = name.back() == '.' ? size - 1 : size;
    if (length == 0) return false;
    const std::uint64_t inside = (std::uint64_t{1} << length) - 1;
    const std::uint64_t last = std::uint64_t{1} << (length - 1);
    std::uint64_t dots = m.dot & inside, dashes = m.dash & inside;
    if ((m.digitOrDot & inside) == inside) return false;                // could be an address
    if (dots & (1 | last | (dots >> 1))) return false;                  // an empty part
    if (dashes & (1 | last | (dots << 1) | (dots >> 1))) return false;  // a part starts or ends with "-"
    if (hasUpper) *hasUpper = (m.upper & all) != 0;
    return true;
}
#endif

NameProblem fastNameProblem(std::string_view name, bool* hasUpper = nullptr) {
#if defined(__SSE2__)
    if (isPlainName(name, hasUpper)) return NameProblem::none;
#endif
    return byteNameProblem(name, hasUpper);
}

NameProblem nameProblem(std::string_view name) {
    return fastNameProblem(name);
}

NameProblem generalNameProblem(std::string_view name) {
    if (name.empty()) return NameProblem::empty;
    if (Text::contains(name, '*')) return NameProblem::wildcard;
    if (Text::contains(name, '/') || Text::contains(name, ':')) return NameProblem::webAddress;
    std::string_view n = name;
    if (Text::endsWith(n, ".")) n.remove_suffix(1);
    if (n.empty() || (n.size() >= 254 && Text::characterCount(n) >= 254)) return NameProblem::invalid;
    // Only digits and dots can make an IPv4 address here; IPv6 needs ":", refused above.
    bool digitsAndDots =
        std::all_of(n.begin(), n.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (digitsAndDots && HostsCheck::ipVersion(n)) return NameProblem::address;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = Text::find(n, '.', start);
        std::string_view part =
            n.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (auto problem = partProblem(part); problem != NameProblem::none) return problem;
        if (dot == std::string_view::npos) return NameProblem::none;
        start = dot + 1;
    }
}

std::string nameMessage(NameProblem problem, std::string_view name) {
    switch (problem) {
        case NameProblem::none:
            return {};
        case NameProblem::empty:
            return "a name is empty";
        case NameProblem::wildcard:
            return quoted(name) + ": hosts files don't support wildcards; list each name";
        case NameProblem::webAddress:
            return quoted(name) + " looks like a web address; use just the name (example.com)";
        case NameProblem::invalid:
            return quoted(name) + " isn't a valid name";
        case NameProblem::address:
            return quoted(name) + " is an address, not a name";
        case NameProblem::badPart:
            return quoted(name) + " has an empty or too-long part";
        case NameProblem::dash:
            return quoted(name) + ": a part can't start or end with " + std::string(open) + "-" +
                   std::string(close);
        case NameProblem::characters:
            return quoted(name) + " has characters a host name can't have";
    }
    return {};
}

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
bool viewOf(const HostsLine& line, EntryView& view) {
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
                    bool hasVersion, std::vector<char>* lowerCaseKeys = nullptr) {
    auto add = [&](std::string message) {
        out.emplace_back(HostsIssue::Level::error, std::move(message), entry.id,
                         profile ? std::optional<std::string>(*profile) : std::nullopt);
    };
    if (!hasVersion) add(quoted(entry.address) + " isn't an IP address (like 127.0.0.1 or ::1)");
    if (!entry.hasNames()) add(Text::validUtf8(entry.address) + " has no names");
    if (lowerCaseKeys) lowerCaseKeys->clear();
    entry.forEachName([&](std::string_view name) {
        bool needsLowering = false;
        NameProblem problem = fastNameProblem(name, &needsLowering);
        if (problem != NameProblem::none) add(nameMessage(problem, name));
        if (lowerCaseKeys) lowerCaseKeys->push_back(!needsLowering);
    });
    if (entry.comment.find('\n') != std::string_view::npos) add("A comment can't have more than one line");
}

bool namesLocalhost(const EntryView& entry) {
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

}  // namespace

namespace detail {
bool isAsciiHostname(std::string_view name) {
    return fastNameProblem(name) == NameProblem::none;
}
}  // namespace detail

HostsIssue::HostsIssue(Level level, std::string message, std::optional<Uuid> entryID,
                       std::optional<std::string> profile)
    : level(level), message(std::move(message)), entryID(entryID), profile(std::move(profile)) {}

std::optional<HostsIssue::Level> HostsIssue::levelFromRawValue(int raw) {
    if (raw == 0) return Level::error;
    if (raw == 1) return Level::warning;
    return std::nullopt;
}

std::string HostsIssue::id() const {
    return std::to_string(static_cast<int>(level)) + "|" + (entryID ? entryID->string() : std::string("-")) +
           "|" + message;
}

namespace HostsCheck {

namespace {

// A zone names an interface. White space or "#" in it would end the address inside a hosts line
// and let the rest be read as more names, and a control character has no place in a line.
bool isSafeZone(std::string_view zone) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(zone.data());
    const auto size = static_cast<std::int32_t>(zone.size());
    for (std::int32_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c < 0) continue;  // a byte that is no UTF-8 is left to the address parser
        if (c == '#' || u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR) return false;
    }
    return true;
}

}  // namespace

std::optional<int> ipVersion(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The common case, decided before anything else: digits and dots only, so no NUL.
    if (isDottedQuad(text)) return 4;
    if (text.size() > 64 && Text::characterCount(text) > 64) return std::nullopt;
    // inet_pton reads up to a NUL; the whole text must be the address.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, CString(text).get(), buffer) == 1) return 4;

    // The address part: the first piece between "%" signs, leading ones skipped.
    std::string_view part = text;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t percent = Text::find(text, '%', start);
        if (percent == start) {
            ++start;
            continue;
        }
        part =
            text.substr(start, percent == std::string_view::npos ? std::string_view::npos : percent - start);
        break;
    }
    if (inet_pton(AF_INET6, CString(part).get(), buffer) != 1) return std::nullopt;
    const std::size_t percent = Text::find(text, '%');
    if (percent != std::string_view::npos && !isSafeZone(text.substr(percent + 1))) return std::nullopt;
    return 6;
}

bool isIPAddress(std::string_view text) {
    return ipVersion(text).has_value();
}

std::optional<std::string> hostnameProblem(std::string_view name) {
    NameProblem problem = nameProblem(name);
    if (problem == NameProblem::none) return std::nullopt;
    return nameMessage(problem, name);
}

bool isHostname(std::string_view name) {
    return nameProblem(name) == NameProblem::none;
}

std::vector<HostsIssue> entryIssues(const HostEntry& entry, const std::optional<std::string>& profile) {
    std::vector<HostsIssue> out;
    addEntryIssues(out, EntryView::of(entry), profile ? &*profile : nullptr,
                   ipVersion(entry.address).has_value());
    return out;
}

std::vector<HostsIssue> check(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    std::vector<HostsIssue> issues;

    for (const auto& line : document.lines) {
        if (line.hasEntry()) continue;
        // A CR LF file's final carriage return belongs to the line end, not to the line.
        std::string_view t = Text::trimmed(detail::withoutFinalCarriageReturn(line.raw()));
        if (t.empty() || Text::startsWith(t, "#")) continue;
        issues.emplace_back(
            HostsIssue::Level::error,
            quoted(Text::prefix(t, 60)) + " isn't an address followed by names (macOS ignores it)",
            std::nullopt, std::nullopt);
    }

    // First occurrence of each (IP version, lower-cased name). Block lists bring hundreds of
    // thousands of names, so the table is open addressing over 8-byte slots (hash tag and index
    // into `nameKeys`). It outgrows the caches, so the keys are gathered first and each slot is
    // prefetched a few names ahead of its lookup. Keys are views into the document's text or the
    // held entries; the few that differ from the names as written are lower-cased copies. What a
    // duplicate's message needs is read again from its owner: duplicates are rare, and the memory
    // a check touches for the first time is what it costs.
    struct Owner {
        const HostsLine* line;   // a line of the document, or
        const HostEntry* entry;  // a profile's entry
        const std::string* profile;
    };
    struct Key {
        std::uint64_t hash;
        std::string_view key;
        std::uint32_t owner;    // the top bit: IPv6
        std::int32_t original;  // the name as written in `originals`, or -1 when it is the key
    };
    constexpr std::uint32_t v6 = 0x80000000u;
    std::vector<Owner, detail::BigAllocator<Owner>> owners;
    std::vector<Key, detail::BigAllocator<Key>> nameKeys;
    std::deque<std::string> loweredNames;
    std::vector<std::string_view> originals;
    bool localhost = false;

    std::vector<char> isOwnKey;
    std::string_view lastAddress;  // block lists repeat one address line after line
    bool haveLast = false;
    std::optional<int> lastVersion;
    auto visit = [&](const EntryView& entry, Owner owner) {
        std::optional<int> version;
        if (haveLast && lastAddress == entry.address) {
            version = lastVersion;
        } else {
            version = ipVersion(entry.address);
            lastAddress = entry.address;
            lastVersion = version;
            haveLast = true;
        }
        addEntryIssues(issues, entry, owner.profile, version.has_value(), &isOwnKey);
        if (!entry.enabled) return;
        if (!localhost && namesLocalhost(entry)) localhost = true;
        if (!version) return;
        auto index = static_cast<std::uint32_t>(owners.size()) | (*version == 6 ? v6 : 0);
        owners.push_back(owner);
        std::size_t n = 0;
        entry.forEachName([&](std::string_view name) {
            std::string_view lowered = name;
            std::int32_t original = -1;
            if (!isOwnKey[n++]) {
                lowered = loweredNames.emplace_back(Text::lowercased(name));
                original = static_cast<std::int32_t>(originals.size());
                originals.push_back(name);
            }
            nameKeys.push_back(Key{NameKeyHash{}(NameKey{*version, lowered}), lowered, index, original});
        });
    };
    EntryView view;
    for (const auto& line : document.lines)
        if (viewOf(line, view)) visit(view, Owner{&line, nullptr, nullptr});
    for (const auto& profile : profiles)
        if (profile.enabled)
            for (const auto& entry : profile.entries)
                visit(EntryView::of(entry), Owner{nullptr, &entry, &profile.name});

    auto ownerView = [&](std::uint32_t index) {
        const Owner& owner = owners[index & ~v6];
        EntryView v;
        if (owner.line)
            viewOf(*owner.line, v);
        else
            v = EntryView::of(*owner.entry);
        return std::pair<EntryView, const std::string*>(v, owner.profile);
    };

    std::size_t capacity = 16;
    while (capacity < nameKeys.size() * 2) capacity *= 2;
    std::vector<std::uint64_t, detail::BigAllocator<std::uint64_t>> table(
        capacity, 0);  // 0: empty; else tag << 32 | (index + 1)
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < nameKeys.size(); ++i) {
        if (i + ahead < nameKeys.size())
            __builtin_prefetch(&table[nameKeys[i + ahead].hash & (capacity - 1)]);
        const Key& current = nameKeys[i];
        auto tag = static_cast<std::uint32_t>(current.hash >> 32);
        std::size_t at = current.hash & (capacity - 1);
        const Key* first = nullptr;
        for (; table[at]; at = (at + 1) & (capacity - 1)) {
            const Key& candidate = nameKeys[(table[at] & 0xFFFFFFFFu) - 1];
            if (table[at] >> 32 == tag && (candidate.owner & v6) == (current.owner & v6) &&
                candidate.key == current.key) {
                first = &candidate;
                break;
            }
        }
        if (!first) {
            table[at] = std::uint64_t{tag} << 32 | (i + 1);
            continue;
        }
        auto [entry, profile] = ownerView(current.owner);
        auto [firstEntry, firstProfile] = ownerView(first->owner);
        std::string_view name = current.original < 0 ? current.key : originals[current.original];
        std::string suffix;
        if (firstProfile) suffix = " (in " + quoted(*firstProfile) + ")";
        std::string message;
        if (firstEntry.address == entry.address)
            message = quoted(name) + " is listed twice for " + Text::validUtf8(entry.address) + suffix;
        else
            message = quoted(name) + " points at both " + Text::validUtf8(firstEntry.address) + suffix +
                      " and " + Text::validUtf8(entry.address) + "; macOS uses the first";
        issues.emplace_back(HostsIssue::Level::warning, std::move(message), entry.id,
                            profile ? std::optional<std::string>(*profile) : std::nullopt);
    }

    if (!localhost)
        issues.emplace_back(HostsIssue::Level::error,
                            "There's no " + std::string(open) + "127.0.0.1 localhost" + std::string(close) +
                                " line; macOS needs it (Restore Apple's default puts it back)",
                            std::nullopt, std::nullopt);

    // Errors first, then by the scalar values of the composed messages; UTF-8 byte order is
    // scalar order. Equal findings keep their order.
    std::vector<std::string> keys;
    keys.reserve(issues.size());
    for (const auto& issue : issues) keys.push_back(Text::composed(issue.message));
    std::vector<std::size_t> order(issues.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (issues[a].level != issues[b].level) return issues[a].level < issues[b].level;
        return keys[a] < keys[b];
    });
    std::vector<HostsIssue> sorted;
    sorted.reserve(issues.size());
    for (std::size_t i : order) sorted.push_back(std::move(issues[i]));
    return sorted;
}

std::optional<std::string> writeProblem(std::string_view text, std::size_t limit) {
    if (text.size() > limit)
        return "The hosts text is larger than " + std::to_string(limit / 1048576) + " MB.";
    if (text.find('\0') != std::string_view::npos) return std::string("The hosts text has a NUL character.");

    bool localhost = false;
    bool ascii = Text::isAscii(text);
    std::size_t number = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        bool last = end == text.size();
        ++number;
        std::string_view t = Text::trimmedForWriteCheck(text.substr(start, end - start));
        if (!t.empty() && !Text::startsWith(t, "#")) {
            auto words = detail::readEntryWords(t, ascii);
            // A line has no line feed, so its comment cannot have one, and two words give a name.
            if (!words || !detail::wordsAreValid(*words))
                return "Line " + std::to_string(number) +
                       " isn't a valid hosts entry: " + Text::validUtf8(Text::prefix(t, 80));
            if (!localhost && words->address == "127.0.0.1")
                detail::forEachWord(
                    words->names,
                    [&](std::string_view name) { localhost = localhost || name == "localhost"; },
                    words->ascii);
        }
        if (last) break;
        start = end + 1;
    }
    if (!localhost)
        return "The hosts text has no " + std::string(open) + "127.0.0.1 localhost" + std::string(close) +
               " line.";
    return std::nullopt;
}

}  // namespace HostsCheck

}  // namespace quillfern

std::size_t std::hash<quillfern::HostsIssue>::operator()(const quillfern::HostsIssue& issue) const noexcept {
    std::size_t seed = static_cast<std::size_t>(issue.level);
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(issue.message));
    if (issue.entryID) quillfern::detail::hashCombine(seed, std::hash<quillfern::Uuid>{}(*issue.entryID));
    if (issue.profile) quillfern::detail::hashCombine(seed, std::hash<std::string>{}(*issue.profile));
    return seed;
}

// ---------------------------------------------------------------------------------------------
// HostsFindings: the same findings, kept per pair (a line of the document or an entry of a
// profile that is on) and per duplicate key, so that one change redoes only what it touches.
//
// HostsCheck::check sorts by level and composed message, keeping equal ones in the order it made
// them: unrecognised lines (line order), entry errors (pair order), duplicate warnings (pair order,
// then name order), the missing localhost line. Each finding here carries that place as its tie
// breaker, so an ordered map gives the same order without sorting again.

namespace quillfern {

namespace {

constexpr std::uint32_t none32 = 0xFFFFFFFFu;
constexpr std::uint64_t profileOrderBase = std::uint64_t{1} << 62;

struct SortKey {
    int level;
    std::string composed;
    int phase;  // 0 unrecognised line, 1 entry error, 2 duplicate, 3 localhost
    std::uint64_t order;
    std::uint32_t sub;
    bool operator<(const SortKey& o) const {
        if (level != o.level) return level < o.level;
        if (int c = composed.compare(o.composed)) return c < 0;
        if (phase != o.phase) return phase < o.phase;
        if (order != o.order) return order < o.order;
        return sub < o.sub;
    }
};

// A value that is usually absent, held behind one pointer and copied with its owner.
template <typename T>
class Box {
public:
    Box() = default;
    Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    T* get() const { return p_.get(); }
    T& own() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<T> p_;
};

struct Occ {
    std::uint32_t slot;
    std::uint32_t name;
    bool operator==(const Occ&) const = default;
};

}  // namespace

struct HostsFindings::State {
    // One pair: a line of the document, or an entry of a profile that is on. There is one for
    // every line of a block list, so what most pairs lack (findings, a second name) lies apart.
    struct Slot {
        Uuid lineID;              // document lines: the line's id, to follow removals
        std::uint64_t order = 0;  // place among all pairs
        std::uint64_t firstKey = 0;
        std::int32_t profile = -1;
        std::uint32_t index = 0;  // line index, or entry index in the profile
        std::uint32_t keyCount = 0;
        bool live = false;
        bool localhost = false;
        std::uint8_t version = 0;
        Box<std::vector<std::uint64_t>> moreKeys;
        Box<std::vector<SortKey>> findings;  // its own findings (unrecognised line, entry errors)

        // The hash of each name's key, by name index.
        std::uint64_t key(std::uint32_t n) const { return n == 0 ? firstKey : (*moreKeys.get())[n - 1]; }
        void addKey(std::uint64_t hash) {
            if (keyCount++ == 0)
                firstKey = hash;
            else
                moreKeys.own().push_back(hash);
        }
        void clearKeys() {
            keyCount = 0;
            moreKeys.reset();
        }
        bool hasFindings() const { return findings.get() && !findings.get()->empty(); }
    };
    // A table entry: every key once, with its occurrences when there are two or more.
    struct Entry {
        std::uint64_t hash = 0;
        Occ first{none32, 0};
        std::uint32_t group = none32;
    };
    struct Group {
        std::vector<Occ> occs;
        std::vector<SortKey> warnings;
        bool dirty = false;
    };

    const HostsDocument* doc = nullptr;
    const std::vector<HostsProfile>* profiles = nullptr;

    std::vector<Slot, detail::BigAllocator<Slot>> slots;
    std::vector<std::uint32_t> freeSlots;
    std::vector<std::uint32_t, detail::BigAllocator<std::uint32_t>> docSlots;  // by line index
    std::vector<std::vector<std::uint32_t>> profileSlots;                      // by profile and entry index
    std::uint64_t nextLineOrder = 0;

    std::vector<Entry, detail::BigAllocator<Entry>> table;  // open addressing, linear probing; hash 0: free
    std::size_t used = 0;
    std::vector<Group> groups;
    std::vector<std::uint32_t> freeGroups;
    std::vector<std::uint32_t> dirtyGroups;

    // While a full build runs, keys wait here to go into the table in one pass.
    std::vector<std::pair<std::uint64_t, Occ>, detail::BigAllocator<std::pair<std::uint64_t, Occ>>>* pending =
        nullptr;

    std::size_t localhostCount = 0;
    std::map<SortKey, HostsIssue> findings;
    std::size_t errors = 0;
    mutable std::vector<HostsIssue> list;
    mutable bool listStale = true;

    // ---- findings

    void addFinding(SortKey key, HostsIssue issue, std::vector<SortKey>& owner) {
        if (issue.level == HostsIssue::Level::error) ++errors;
        owner.push_back(key);
        findings.emplace(std::move(key), std::move(issue));
        listStale = true;
    }
    void dropFindings(std::vector<SortKey>& owned) {
        for (const auto& key : owned) {
            auto it = findings.find(key);
            if (it == findings.end()) continue;
            if (it->second.level == HostsIssue::Level::error) --errors;
            findings.erase(it);
        }
        if (!owned.empty()) listStale = true;
        owned.clear();
    }
    SortKey keyFor(const HostsIssue& issue, int phase, std::uint64_t order, std::uint32_t sub) {
        return SortKey{static_cast<int>(issue.level), Text::composed(issue.message), phase, order, sub};
    }

    // ---- what a pair is now

    bool viewOfSlot(const Slot& slot, EntryView& view, const std::string*& profile) const {
        if (slot.profile < 0) {
            profile = nullptr;
            return viewOf(doc->lines[slot.index], view);
        }
        const HostsProfile& p = (*profiles)[static_cast<std::size_t>(slot.profile)];
        profile = &p.name;
        view = EntryView::of(p.entries[slot.index]);
        return true;
    }
    std::string_view nameOf(const EntryView& view, std::uint32_t n) const {
        std::string_view found;
        std::uint32_t i = 0;
        view.forEachName([&](std::string_view name) {
            if (i++ == n) found = name;
        });
        return found;
    }
    std::string keyText(const Occ& occ) const {
        EntryView view;
        const std::string* profile;
        viewOfSlot(slots[occ.slot], view, profile);
        std::string_view name = nameOf(view, occ.name);
        if (fastNameProblem(name) == NameProblem::none &&
            !std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return std::string(name);
        return Text::lowercased(name);
    }

    // ---- the key table

    void growIfNeeded() {
        if ((used + 1) * 2 <= table.size()) return;
        auto old = std::move(table);
        table.assign(std::max<std::size_t>(64, old.size() * 2), Entry{});
        for (const Entry& e : old)
            if (e.hash) place(e);
    }
    void place(const Entry& e) {
        std::size_t mask = table.size() - 1;
        std::size_t at = e.hash & mask;
        while (table[at].hash) at = (at + 1) & mask;
        table[at] = e;
    }
    void eraseAt(std::size_t at) {
        std::size_t mask = table.size() - 1;
        table[at] = Entry{};
        --used;
        // Backward shift: later entries of the run move up to where a lookup still finds them.
        for (std::size_t next = (at + 1) & mask; table[next].hash; next = (next + 1) & mask) {
            std::size_t home = table[next].hash & mask;
            bool between = at <= next ? (home > at && home <= next) : (home > at || home <= next);
            if (between) continue;
            table[at] = table[next];
            table[next] = Entry{};
            at = next;
        }
    }
    // A freed place of the pool when there is one, else a new one at its end.
    template <class Pool>
    static std::uint32_t take(std::vector<std::uint32_t>& freed, Pool& pool) {
        if (!freed.empty()) {
            std::uint32_t at = freed.back();
            freed.pop_back();
            return at;
        }
        pool.emplace_back();
        return static_cast<std::uint32_t>(pool.size() - 1);
    }
    std::uint32_t newGroup() { return take(freeGroups, groups); }
    void markDirty(std::uint32_t g) {
        if (!groups[g].dirty) {
            groups[g].dirty = true;
            dirtyGroups.push_back(g);
        }
    }
    // The key's text is read back only when another key has the same hash: nearly never twice.
    void insertKey(std::uint64_t hash, Occ occ, std::uint8_t version) {
        growIfNeeded();
        std::size_t mask = table.size() - 1;
        std::size_t at = hash & mask;
        std::optional<std::string> text;
        for (; table[at].hash; at = (at + 1) & mask) {
            Entry& e = table[at];
            if (e.hash != hash || slots[e.first.slot].version != version) continue;
            if (!text) text = keyText(occ);
            if (keyText(e.first) != *text) continue;
            if (e.group == none32) {
                e.group = newGroup();
                groups[e.group].occs = {e.first};
            }
            groups[e.group].occs.push_back(occ);
            markDirty(e.group);
            return;
        }
        table[at] = Entry{hash, occ, none32};
        ++used;
    }
    void removeKey(std::uint64_t hash, Occ occ) {
        std::size_t mask = table.size() - 1;
        for (std::size_t at = hash & mask; table[at].hash; at = (at + 1) & mask) {
            Entry& e = table[at];
            if (e.hash != hash) continue;
            if (e.group == none32) {
                if (e.first == occ) return eraseAt(at);
                continue;
            }
            Group& group = groups[e.group];
            auto it = std::find(group.occs.begin(), group.occs.end(), occ);
            if (it == group.occs.end()) continue;
            group.occs.erase(it);
            if (e.first == occ) e.first = group.occs.front();
            if (group.occs.size() == 1) {
                dropFindings(group.warnings);
                group.occs.clear();
                group.dirty = false;
                freeGroups.push_back(e.group);
                e.group = none32;
            } else {
                markDirty(e.group);
            }
            return;
        }
    }

    // ---- pairs

    std::uint32_t newSlot() { return take(freeSlots, slots); }

    // Adds what the pair in this slot finds now.
    void fill(std::uint32_t s) {
        Slot& slot = slots[s];
        slot.live = true;
        slot.localhost = false;
        slot.clearKeys();
        EntryView view;
        const std::string* profile = nullptr;
        if (!viewOfSlot(slot, view, profile)) {
            if (slot.profile >= 0) return;
            std::string_view raw = doc->lines[slot.index].raw();
            std::string_view t = Text::trimmed(detail::withoutFinalCarriageReturn(raw));
            if (t.empty() || Text::startsWith(t, "#")) return;
            HostsIssue issue(
                HostsIssue::Level::error,
                quoted(Text::prefix(t, 60)) + " isn't an address followed by names (macOS ignores it)",
                std::nullopt, std::nullopt);
            SortKey key = keyFor(issue, 0, slot.order, 0);
            addFinding(std::move(key), std::move(issue), slot.findings.own());
            return;
        }
        std::optional<int> version = HostsCheck::ipVersion(view.address);
        std::vector<HostsIssue> issues;
        std::vector<char> ownKey;
        addEntryIssues(issues, view, profile, version.has_value(), &ownKey);
        for (std::uint32_t i = 0; i < issues.size(); ++i) {
            SortKey key = keyFor(issues[i], 1, slot.order, i);
            addFinding(std::move(key), std::move(issues[i]), slot.findings.own());
        }
        if (!view.enabled) return;
        slot.localhost = namesLocalhost(view);
        if (slot.localhost) ++localhostCount;
        if (!version) return;
        slot.version = static_cast<std::uint8_t>(*version);
        std::uint32_t n = 0;
        view.forEachName([&](std::string_view name) {
            std::string lowered;
            std::string_view key = name;
            if (!ownKey[n]) key = lowered = Text::lowercased(name);
            std::uint64_t hash = NameKeyHash{}(NameKey{*version, key});
            if (!hash) hash = 1;  // 0 marks a free place
            slot.addKey(hash);
            if (pending)
                pending->push_back({hash, Occ{s, n}});
            else
                insertKey(hash, Occ{s, n}, slot.version);
            ++n;
        });
    }

    // Takes away everything the pair in this slot found.
    void clear(std::uint32_t s) {
        Slot& slot = slots[s];
        if (!slot.live) return;
        if (slot.findings.get()) dropFindings(*slot.findings.get());
        slot.findings.reset();
        if (slot.localhost) --localhostCount;
        slot.localhost = false;
        for (std::uint32_t n = 0; n < slot.keyCount; ++n) removeKey(slot.key(n), Occ{s, n});
        slot.clearKeys();
        slot.live = false;
    }
    void release(std::uint32_t s) {
        clear(s);
        slots[s] = Slot{};
        freeSlots.push_back(s);
    }

    void addLine(std::size_t index) {
        std::uint32_t s = newSlot();
        Slot& slot = slots[s];
        slot.lineID = doc->lines[index].id();
        slot.order = nextLineOrder++;
        slot.profile = -1;
        slot.index = static_cast<std::uint32_t>(index);
        docSlots.push_back(s);
        fill(s);
    }
    void addProfile(std::size_t p) {
        auto& list = profileSlots[p];
        for (std::uint32_t s : list) release(s);
        list.clear();
        const HostsProfile& profile = (*profiles)[p];
        if (!profile.enabled) return;
        list.reserve(profile.entries.size());
        for (std::size_t e = 0; e < profile.entries.size(); ++e) {
            std::uint32_t s = newSlot();
            Slot& slot = slots[s];
            slot.order = profileOrderBase | (std::uint64_t{p} << 32) | e;
            slot.profile = static_cast<std::int32_t>(p);
            slot.index = static_cast<std::uint32_t>(e);
            list.push_back(s);
            fill(s);
        }
    }
    void addProfiles() {
        for (auto& list : profileSlots)
            for (std::uint32_t s : list) release(s);
        profileSlots.assign(profiles->size(), {});
        for (std::size_t p = 0; p < profiles->size(); ++p) addProfile(p);
    }

    // ---- after every change

    void settle() {
        for (std::uint32_t g : dirtyGroups) {
            Group& group = groups[g];
            if (!group.dirty) continue;
            group.dirty = false;
            dropFindings(group.warnings);
            if (group.occs.size() < 2) continue;
            std::sort(group.occs.begin(), group.occs.end(), [&](const Occ& a, const Occ& b) {
                if (slots[a.slot].order != slots[b.slot].order)
                    return slots[a.slot].order < slots[b.slot].order;
                return a.name < b.name;
            });
            EntryView firstView;
            const std::string* firstProfile = nullptr;
            viewOfSlot(slots[group.occs[0].slot], firstView, firstProfile);
            std::string suffix;
            if (firstProfile) suffix = " (in " + quoted(*firstProfile) + ")";
            for (std::size_t i = 1; i < group.occs.size(); ++i) {
                const Occ& occ = group.occs[i];
                EntryView view;
                const std::string* profile = nullptr;
                viewOfSlot(slots[occ.slot], view, profile);
                std::string_view name = nameOf(view, occ.name);
                std::string message;
                if (firstView.address == view.address)
                    message = quoted(name) + " is listed twice for " + Text::validUtf8(view.address) + suffix;
                else
                    message = quoted(name) + " points at both " + Text::validUtf8(firstView.address) +
                              suffix + " and " + Text::validUtf8(view.address) + "; macOS uses the first";
                HostsIssue issue(HostsIssue::Level::warning, std::move(message), view.id,
                                 profile ? std::optional<std::string>(*profile) : std::nullopt);
                SortKey key = keyFor(issue, 2, slots[occ.slot].order, occ.name);
                addFinding(std::move(key), std::move(issue), group.warnings);
            }
        }
        dirtyGroups.clear();
        static const SortKey localhostKey = [] {
            return SortKey{0, Text::composed(missingLocalhost()), 3, 0, 0};
        }();
        bool missing = findings.count(localhostKey) > 0;
        if (localhostCount == 0 && !missing) {
            findings.emplace(localhostKey, HostsIssue(HostsIssue::Level::error, missingLocalhost(),
                                                      std::nullopt, std::nullopt));
            ++errors;
            listStale = true;
        } else if (localhostCount > 0 && missing) {
            findings.erase(localhostKey);
            --errors;
            listStale = true;
        }
    }
    static std::string missingLocalhost() {
        return "There's no " + std::string(open) + "127.0.0.1 localhost" + std::string(close) +
               " line; macOS needs it (Restore Apple's default puts it back)";
    }

    void bind(const HostsDocument& d, const std::vector<HostsProfile>& p) {
        doc = &d;
        profiles = &p;
    }

    void reset(const HostsDocument& d, const std::vector<HostsProfile>& p) {
        *this = State();
        bind(d, p);
        std::size_t pairs = d.lines.size();
        for (const auto& profile : p)
            if (profile.enabled) pairs += profile.entries.size();
        slots.reserve(pairs);
        docSlots.reserve(d.lines.size());
        // About one name a line: sized once instead of doubling through every size.
        std::size_t capacity = 64;
        while (capacity < pairs * 2) capacity *= 2;
        table.assign(capacity, Entry{});
        // The table outgrows the caches: gathered first, each place is fetched a few keys ahead.
        std::remove_pointer_t<decltype(pending)> keys;
        keys.reserve(pairs + pairs / 2);
        pending = &keys;
        for (std::size_t i = 0; i < d.lines.size(); ++i) addLine(i);
        addProfiles();
        pending = nullptr;
        constexpr std::size_t ahead = 16;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i + ahead < keys.size())
                __builtin_prefetch(&table[keys[i + ahead].first & (table.size() - 1)]);
            insertKey(keys[i].first, keys[i].second, slots[keys[i].second.slot].version);
        }
        settle();
    }

    // Lines were removed: the slots whose lines are gone go, the others learn their new places.
    void followRemovals() {
        std::size_t i = 0, kept = 0;
        for (std::uint32_t s : docSlots) {
            if (i < doc->lines.size() && slots[s].lineID == doc->lines[i].id()) {
                slots[s].index = static_cast<std::uint32_t>(i++);
                docSlots[kept++] = s;
            } else {
                release(s);
            }
        }
        docSlots.resize(kept);
    }
};

HostsFindings::HostsFindings() : state_(std::make_unique<State>()) {}

HostsFindings::HostsFindings(const HostsDocument& document, const std::vector<HostsProfile>& profiles)
    : state_(std::make_unique<State>()) {
    reset(document, profiles);
}

HostsFindings::HostsFindings(const HostsFindings& other) : state_(std::make_unique<State>(*other.state_)) {}
HostsFindings::HostsFindings(HostsFindings&& other) noexcept : state_(std::move(other.state_)) {}
HostsFindings& HostsFindings::operator=(const HostsFindings& other) {
    if (this != &other) state_ = std::make_unique<State>(*other.state_);
    return *this;
}
HostsFindings& HostsFindings::operator=(HostsFindings&& other) noexcept {
    state_ = std::move(other.state_);
    return *this;
}
HostsFindings::~HostsFindings() = default;

void HostsFindings::reset(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    if (!state_) state_ = std::make_unique<State>();
    state_->reset(document, profiles);
}

void HostsFindings::lineChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                std::size_t index) {
    if (!state_ || !state_->doc || index >= state_->docSlots.size() || index >= document.lines.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    std::uint32_t slot = s.docSlots[index];
    s.clear(slot);
    s.slots[slot].lineID = document.lines[index].id();
    s.fill(slot);
    s.settle();
}

void HostsFindings::linesAppended(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    if (!state_ || !state_->doc || document.lines.size() < state_->docSlots.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    for (std::size_t i = s.docSlots.size(); i < document.lines.size(); ++i) s.addLine(i);
    s.settle();
}

void HostsFindings::linesRemoved(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    if (!state_ || !state_->doc) return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    s.followRemovals();
    if (s.docSlots.size() != document.lines.size()) return reset(document, profiles);
    s.settle();
}

void HostsFindings::profileEntryChanged(const HostsDocument& document,
                                        const std::vector<HostsProfile>& profiles, std::size_t profileIndex,
                                        std::size_t entryIndex) {
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        profileIndex >= profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    const auto& list = s.profileSlots[profileIndex];
    if (!profiles[profileIndex].enabled && list.empty())
        return;  // entries of a profile that is off count nowhere
    if (entryIndex >= list.size() || list.size() != profiles[profileIndex].entries.size() ||
        !profiles[profileIndex].enabled)
        return profileChanged(document, profiles, profileIndex);
    s.clear(list[entryIndex]);
    s.fill(list[entryIndex]);
    s.settle();
}

void HostsFindings::profileChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                   std::size_t profileIndex) {
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        state_->profileSlots.size() != profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    s.addProfile(profileIndex);
    s.settle();
}

void HostsFindings::profileRenamed(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                   std::size_t profileIndex) {
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        state_->profileSlots.size() != profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    // The name shows in the profile's own errors and in the warnings of every duplicate; the
    // keys stay as they were.
    for (std::uint32_t slot : s.profileSlots[profileIndex]) {
        if (!s.slots[slot].hasFindings()) continue;
        s.dropFindings(*s.slots[slot].findings.get());
        EntryView view;
        const std::string* profile = nullptr;
        s.viewOfSlot(s.slots[slot], view, profile);
        std::vector<HostsIssue> issues;
        addEntryIssues(issues, view, profile, HostsCheck::ipVersion(view.address).has_value());
        for (std::uint32_t i = 0; i < issues.size(); ++i) {
            SortKey key = s.keyFor(issues[i], 1, s.slots[slot].order, i);
            s.addFinding(std::move(key), std::move(issues[i]), s.slots[slot].findings.own());
        }
    }
    for (std::uint32_t g = 0; g < s.groups.size(); ++g)
        if (s.groups[g].occs.size() >= 2) s.markDirty(g);
    s.settle();
}

void HostsFindings::profilesChanged(const HostsDocument& document,
                                    const std::vector<HostsProfile>& profiles) {
    if (!state_ || !state_->doc) return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    s.addProfiles();
    s.settle();
}

const std::vector<HostsIssue>& HostsFindings::issues() const {
    static const std::vector<HostsIssue> none;
    if (!state_) return none;
    if (state_->listStale) {
        state_->list.clear();
        state_->list.reserve(state_->findings.size());
        for (const auto& [key, issue] : state_->findings) state_->list.push_back(issue);
        state_->listStale = false;
    }
    return state_->list;
}

std::size_t HostsFindings::errorCount() const {
    return state_ ? state_->errors : 0;
}

}  // namespace quillfern
