#include "quillfern/HostEntry.hpp"

#include <nlohmann/json.hpp>

#include "HostsLineReader.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace detail {

std::optional<EntryWords> readEntryWords(std::string_view line) {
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
    std::size_t count = 0;
    std::size_t addressEnd = 0;
    forEachWord(t, [&](std::string_view word) {
        if (count++ == 0) {
            words.address = word;
            addressEnd = static_cast<std::size_t>(word.data() - t.data()) + word.size();
        }
    });
    if (count < 2) return std::nullopt;
    words.names = t.substr(addressEnd);
    return words;
}

bool wordsAreValid(const EntryWords& words) {
    if (!HostsCheck::ipVersion(words.address)) return false;
    bool valid = true;
    forEachWord(words.names, [&](std::string_view name) {
        if (valid && !HostsCheck::isHostname(name)) valid = false;
    });
    return valid;
}

}  // namespace detail

namespace {

std::string_view checkedUtf8(const std::string& text, std::string& storage) {
    if (Text::isAscii(text)) return text;
    storage = Text::validUtf8(text);
    return storage;
}

// Whether the entry is exactly what the line reads as, with the line's id.
bool readsAs(std::string_view raw, const Uuid& id, const HostEntry& entry) {
    if (entry.id != id) return false;
    auto words = detail::readEntryWords(detail::withoutFinalCarriageReturn(raw));
    if (!words || entry.enabled == words->disabled) return false;
    if (entry.address != words->address || entry.comment != words->comment) return false;
    std::size_t i = 0;
    bool same = true;
    detail::forEachWord(words->names, [&](std::string_view name) {
        if (i >= entry.hostnames.size() || entry.hostnames[i] != name) same = false;
        ++i;
    });
    if (!same || i != entry.hostnames.size()) return false;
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

std::optional<HostEntry> HostEntry::fromLine(std::string_view line) {
    auto words = detail::readEntryWords(line);
    if (!words) return std::nullopt;
    if (words->disabled && !detail::wordsAreValid(*words)) return std::nullopt;
    std::size_t count = 0;
    detail::forEachWord(words->names, [&](std::string_view) { ++count; });
    std::vector<std::string> names;
    names.reserve(count);
    detail::forEachWord(words->names, [&](std::string_view name) { names.emplace_back(name); });
    return HostEntry(Uuid::random(), std::string(words->address), std::move(names),
                     std::string(words->comment), !words->disabled);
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
    for (std::string_view piece : Text::split(text, " \t,", false)) hostnames.emplace_back(piece);
}

HostsLine HostsLine::fromRaw(std::string_view raw) {
    HostsLine line;
    line.raw = std::string(raw);
    line.entry = HostEntry::fromLine(detail::withoutFinalCarriageReturn(raw));
    if (line.entry) {
        line.id = line.entry->id;
        line.hasParsed = true;
    }
    return line;
}

HostsLine HostsLine::fromEntry(HostEntry entry) {
    HostsLine line;
    line.id = entry.id;
    line.raw = entry.line();
    line.entry = std::move(entry);
    return line;
}

std::optional<HostEntry> HostsLine::parsed() const {
    if (!hasParsed) return std::nullopt;
    auto read = HostEntry::fromLine(detail::withoutFinalCarriageReturn(raw));
    if (read) read->id = id;
    return read;
}

void HostsLine::appendText(std::string& out) const {
    if (!entry) {
        out += raw;
    } else if (!hasParsed) {
        entry->appendLine(out);
    } else if (readsAs(raw, id, *entry)) {
        out += raw;
    } else {
        entry->appendLine(out);
    }
}

std::string HostsLine::text() const {
    std::string out;
    appendText(out);
    return out;
}

void to_json(nlohmann::json& json, const HostEntry& entry) {
    std::string storage;
    auto names = nlohmann::json::array();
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

std::size_t std::hash<quillfern::HostsLine>::operator()(const quillfern::HostsLine& line) const noexcept {
    std::size_t seed = std::hash<quillfern::Uuid>{}(line.id);
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(line.raw));
    if (line.entry) quillfern::detail::hashCombine(seed, std::hash<quillfern::HostEntry>{}(*line.entry));
    quillfern::detail::hashCombine(seed, line.hasParsed);
    return seed;
}
