#include "quillfern/HostsCheck.hpp"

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
#include <numeric>

#include "HostsCheckRules.hpp"
#include "HostsLineReader.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace {

using detail::addEntryIssues;
using detail::close;
using detail::EntryView;
using detail::fastNameProblem;
using detail::NameKey;
using detail::NameKeyHash;
using detail::NameProblem;
using detail::namesLocalhost;
using detail::open;
using detail::quoted;
using detail::viewOf;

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

}  // namespace

NameProblem detail::fastNameProblem(std::string_view name, bool* hasUpper) {
#if defined(__SSE2__)
    if (isPlainName(name, hasUpper)) return NameProblem::none;
#endif
    return byteNameProblem(name, hasUpper);
}

namespace {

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

}  // namespace

void detail::addEntryIssues(std::vector<HostsIssue>& out, const EntryView& entry, const std::string* profile,
                            bool hasVersion, std::vector<char>* lowerCaseKeys) {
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
