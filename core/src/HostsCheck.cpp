#include "quillfern/HostsCheck.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <unordered_map>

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

NameProblem nameProblem(std::string_view name) {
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

void addEntryIssues(std::vector<HostsIssue>& out, const HostEntry& entry, const std::string* profile,
                    bool hasVersion) {
    auto add = [&](std::string message) {
        out.emplace_back(HostsIssue::Level::error, std::move(message), entry.id,
                         profile ? std::optional<std::string>(*profile) : std::nullopt);
    };
    if (!hasVersion) add(quoted(entry.address) + " isn't an IP address (like 127.0.0.1 or ::1)");
    if (entry.hostnames.empty()) add(Text::validUtf8(entry.address) + " has no names");
    for (const auto& name : entry.hostnames)
        if (auto problem = nameProblem(name); problem != NameProblem::none) add(nameMessage(problem, name));
    if (entry.comment.find('\n') != std::string::npos) add("A comment can't have more than one line");
}

bool namesLocalhost(const HostEntry& entry) {
    return entry.address == "127.0.0.1" &&
           std::find(entry.hostnames.begin(), entry.hostnames.end(), "localhost") != entry.hostnames.end();
}

struct NameKey {
    int version;
    std::string_view name;
    bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const noexcept {
        return std::hash<std::string_view>{}(key.name) * 31 + static_cast<std::size_t>(key.version);
    }
};

bool hasUpperAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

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

std::optional<int> ipVersion(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.size() > 64 && Text::characterCount(text) > 64) return std::nullopt;
    // inet_pton reads up to a NUL; the whole text must be the address.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string whole(text);
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, whole.c_str(), buffer) == 1) return 4;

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
    std::string address(part);
    if (inet_pton(AF_INET6, address.c_str(), buffer) == 1) return 6;
    return std::nullopt;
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
    addEntryIssues(out, entry, profile ? &*profile : nullptr, ipVersion(entry.address).has_value());
    return out;
}

std::vector<HostsIssue> check(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    std::vector<HostsIssue> issues;

    for (const auto& line : document.lines) {
        if (line.entry) continue;
        // A CR LF file's final carriage return belongs to the line end, not to the line.
        std::string_view t = Text::trimmed(detail::withoutFinalCarriageReturn(line.raw));
        if (t.empty() || Text::startsWith(t, "#")) continue;
        issues.emplace_back(
            HostsIssue::Level::error,
            quoted(Text::prefix(t, 60)) + " isn't an address followed by names (macOS ignores it)",
            std::nullopt, std::nullopt);
    }

    struct Pair {
        const HostEntry* entry;
        const std::string* profile;
    };
    std::vector<Pair> pairs;
    pairs.reserve(document.lines.size());
    for (const auto& line : document.lines)
        if (line.entry) pairs.push_back({&*line.entry, nullptr});
    for (const auto& profile : profiles)
        if (profile.enabled)
            for (const auto& entry : profile.entries) pairs.push_back({&entry, &profile.name});

    struct First {
        const std::string* address;
        const std::string* profile;
    };
    std::unordered_map<NameKey, First, NameKeyHash> firsts;
    firsts.reserve(pairs.size() * 2);
    std::deque<std::string> loweredNames;  // keys that differ from the names as written
    bool localhost = false;

    for (const auto& [entry, profile] : pairs) {
        std::optional<int> version = ipVersion(entry->address);
        addEntryIssues(issues, *entry, profile, version.has_value());
        if (!entry->enabled) continue;
        if (namesLocalhost(*entry)) localhost = true;
        if (!version) continue;
        for (const auto& name : entry->hostnames) {
            std::string_view key = name;
            if (!Text::isAscii(name) || hasUpperAscii(name))
                key = loweredNames.emplace_back(Text::lowercased(name));
            auto [found, inserted] =
                firsts.try_emplace(NameKey{*version, key}, First{&entry->address, profile});
            if (inserted) continue;
            std::string suffix;
            if (found->second.profile) suffix = " (in " + quoted(*found->second.profile) + ")";
            std::string message;
            if (*found->second.address == entry->address)
                message = quoted(name) + " is listed twice for " + Text::validUtf8(entry->address) + suffix;
            else
                message = quoted(name) + " points at both " + Text::validUtf8(*found->second.address) +
                          suffix + " and " + Text::validUtf8(entry->address) + "; macOS uses the first";
            issues.emplace_back(HostsIssue::Level::warning, std::move(message), entry->id,
                                profile ? std::optional<std::string>(*profile) : std::nullopt);
        }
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
    std::size_t number = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        bool last = end == text.size();
        ++number;
        std::string_view t = Text::trimmedForWriteCheck(text.substr(start, end - start));
        if (!t.empty() && !Text::startsWith(t, "#")) {
            auto words = detail::readEntryWords(t);
            // A line has no line feed, so its comment cannot have one, and two words give a name.
            if (!words || !detail::wordsAreValid(*words))
                return "Line " + std::to_string(number) +
                       " isn't a valid hosts entry: " + Text::validUtf8(Text::prefix(t, 80));
            if (!localhost && words->address == "127.0.0.1")
                detail::forEachWord(words->names, [&](std::string_view name) {
                    if (name == "localhost") localhost = true;
                });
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
