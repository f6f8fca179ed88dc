/*
 * Holds the environment settings (variables, a PATH folder list and three switches), turns them
 * into a JSON text and back, and renders them as shell profile lines and as name/value pairs for
 * applications. envConfigFromJson throws at the first missing member, wrong type or unreadable id,
 * and decode turns any such failure into an empty optional. zprofileLines and appVariables use the
 * same filter: enabled, meant for that target, and not named PATH. Each then adds the managed PATH
 * only when managePath and that target's switch are both on. writesNothing, appVariableNames and
 * the hash specialisations are all built on these pieces.
 */
#include "quillfern/EnvConfig.hpp"

#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "quillfern/PathList.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

using nlohmann::json;

// A new entry gets a fresh id from newUuid, an empty folder, and starts enabled.
PathEntry::PathEntry() : id(newUuid()), folder(), enabled(true) {}

PathEntry::PathEntry(std::string id, std::string folder, bool enabled)
    : id(std::move(id)), folder(std::move(folder)), enabled(enabled) {}

// The starting settings have no variables and one default PATH entry, which is empty and enabled.
// The three switches are filled in the struct's member order.
EnvConfig EnvConfig::initial() {
    return EnvConfig{{}, {PathEntry()}, false, true, true};
}

// Only the variables and managePath change; the PATH entries and both target switches are kept.
// With these settings zprofileLines and appVariables both come out empty, so writesNothing is
// true.
EnvConfig EnvConfig::everythingOff() const {
    EnvConfig copy = *this;
    for (auto& variable : copy.variables) variable.enabled = false;
    copy.managePath = false;
    return copy;
}

// ---- stored form

namespace {

const json& member(const json& object, const char* key) {
    // at() throws out_of_range for a missing member; the typed get<>() below throws for a wrong type.
    return object.at(key);
}

// A missing key throws out_of_range from at(). Any non-boolean throws invalid_argument carrying
// the key name, so 1 or "true" is rejected.
bool flag(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_boolean()) throw std::invalid_argument(key);
    return value.get<bool>();
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) throw std::invalid_argument(key);
    return value.get<std::string>();
}

// The id must be a string that canonicalUuid accepts. What gets stored is the canonical text it
// returns, not the text as written.
std::string uuid(const json& object) {
    auto canonical = canonicalUuid(text(object, "id"));
    if (!canonical) throw std::invalid_argument("id");
    return *canonical;
}

const json& array(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) throw std::invalid_argument(key);
    return value;
}

void requireObject(const json& value) {
    if (!value.is_object()) throw std::invalid_argument("not an object");
}

}  // namespace

// Variables and path entries keep their list order as JSON arrays, and each field of each one
// becomes a member.
json toJson(const EnvConfig& config) {
    json variables = json::array();
    for (const auto& v : config.variables) {
        variables.push_back(json{{"enabled", v.enabled},
                                 {"forApps", v.forApps},
                                 {"forShells", v.forShells},
                                 {"id", v.id},
                                 {"name", v.name},
                                 {"note", v.note},
                                 {"secret", v.secret},
                                 {"value", v.value}});
    }
    json path = json::array();
    for (const auto& e : config.path) {
        path.push_back(json{{"enabled", e.enabled}, {"folder", e.folder}, {"id", e.id}});
    }
    // json objects keep their members in a sorted map, so the member names come out sorted.
    return json{{"managePath", config.managePath},
                {"path", std::move(path)},
                {"pathForApps", config.pathForApps},
                {"pathForShells", config.pathForShells},
                {"variables", std::move(variables)}};
}

// Only the members read below are looked up, so extra members are ignored. Any missing or mistyped
// member throws, and so does an item that is not an object.
EnvConfig envConfigFromJson(const json& object) {
    requireObject(object);
    EnvConfig config;
    config.managePath = flag(object, "managePath");
    config.pathForApps = flag(object, "pathForApps");
    config.pathForShells = flag(object, "pathForShells");
    for (const auto& item : array(object, "path")) {
        requireObject(item);
        // The three-argument constructor keeps the stored id; the default constructor would mint a
        // new one.
        config.path.emplace_back(uuid(item), text(item, "folder"), flag(item, "enabled"));
    }
    for (const auto& item : array(object, "variables")) {
        requireObject(item);
        // The braces fill EnvVariable's members in declaration order, so this list must keep that
        // order.
        config.variables.push_back(EnvVariable{
            uuid(item), text(item, "name"), text(item, "value"), flag(item, "enabled"), flag(item, "forApps"),
            flag(item, "forShells"), flag(item, "secret"), text(item, "note")});
    }
    return config;
}

std::string EnvConfig::encoded() const {
    try {
        // The error is rethrown as a system_error with illegal_byte_sequence, so callers get the
        // same kind of error as for file failures.
        return toJson(*this).dump(2);
    } catch (const json::type_error& error) {
        // The only way to get here is a text that is not UTF-8.
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), error.what());
    }
}

std::optional<EnvConfig> EnvConfig::decode(std::string_view bytes) {
    try {
        // The helpers' invalid_argument and out_of_range, and parse errors, all end as nullopt
        // here; callers cannot tell them apart.
        return envConfigFromJson(json::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- renderings

std::vector<std::string> EnvConfig::zprofileLines() const {
    std::vector<std::string> lines;
    for (const auto& v : variables) {
        // PATH is never exported as a plain variable. It reaches the profile only through the
        // managed path list below.
        if (!v.enabled || !v.forShells || v.name == "PATH") continue;
        // For example, name FOO with value it's gives export FOO='it'\''s'.
        lines.push_back("export " + v.name + "=" + Shell::quote(v.value));
    }
    if (managePath && pathForShells) {
        // PathList::zprofileLine may give no line; nothing is added then.
        if (auto line = PathList::zprofileLine(path)) lines.push_back(std::move(*line));
    }
    return lines;
}

EnvPairs EnvConfig::appVariables() const {
    EnvPairs pairs;
    for (const auto& v : variables) {
        if (!v.enabled || !v.forApps || v.name == "PATH") continue;
        pairs.emplace_back(v.name, v.value);
    }
    // Added even when empty: every folder off means applications get an empty PATH.
    if (managePath && pathForApps)
        pairs.emplace_back("PATH", PathList::value(path, PathList::launchdDefault));
    return pairs;
}

// The names come in the order of appVariables, so a managed PATH comes last.
std::vector<std::string> EnvConfig::appVariableNames() const {
    std::vector<std::string> names;
    for (auto& pair : appVariables()) names.push_back(std::move(pair.first));
    return names;
}

bool EnvConfig::writesNothing() const {
    // Both renderings are built in full just to test whether they are empty.
    return appVariables().empty() && zprofileLines().empty();
}

namespace Shell {

// Inside single quotes the shell takes every byte literally, so a single quote is the only
// character that needs work. It closes the quote, adds an escaped quote and reopens. For example,
// a'b gives 'a'\''b', and an empty text gives ''.
std::string quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

}  // namespace Shell

}  // namespace quillfern

// Every field is mixed in, so variables that differ in any field usually hash apart.
std::size_t std::hash<quillfern::EnvVariable>::operator()(const quillfern::EnvVariable& v) const noexcept {
    using quillfern::detail::hashCombine;
    std::hash<std::string> h;
    std::size_t seed = h(v.id);
    hashCombine(seed, h(v.name));
    hashCombine(seed, h(v.value));
    hashCombine(seed, std::hash<bool>{}(v.enabled));
    hashCombine(seed, std::hash<bool>{}(v.forApps));
    hashCombine(seed, std::hash<bool>{}(v.forShells));
    hashCombine(seed, std::hash<bool>{}(v.secret));
    hashCombine(seed, h(v.note));
    return seed;
}

std::size_t std::hash<quillfern::PathEntry>::operator()(const quillfern::PathEntry& e) const noexcept {
    std::size_t seed = std::hash<std::string>{}(e.id);
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(e.folder));
    quillfern::detail::hashCombine(seed, std::hash<bool>{}(e.enabled));
    return seed;
}

std::size_t std::hash<quillfern::EnvConfig>::operator()(const quillfern::EnvConfig& c) const noexcept {
    using quillfern::detail::hashCombine;
    // Each list's length is mixed in before its items, so where the variables end and the path
    // begins is part of the hash.
    std::size_t seed = c.variables.size();
    for (const auto& v : c.variables) hashCombine(seed, std::hash<quillfern::EnvVariable>{}(v));
    hashCombine(seed, c.path.size());
    for (const auto& e : c.path) hashCombine(seed, std::hash<quillfern::PathEntry>{}(e));
    hashCombine(seed, std::hash<bool>{}(c.managePath));
    hashCombine(seed, std::hash<bool>{}(c.pathForApps));
    hashCombine(seed, std::hash<bool>{}(c.pathForShells));
    return seed;
}
