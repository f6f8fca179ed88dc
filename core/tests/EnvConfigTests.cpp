/*
 * Tests EnvConfig, which holds environment variables, PATH entries and the switches for managing
 * PATH and where it applies, and Shell::quote, which EnvConfig relies on for shell text. The
 * sample() configuration is copied and changed one field at a time to check equality, hashing,
 * everythingOff and writesNothing. Each encoded() result is then turned into JSON, edited and
 * given to decode, which has to accept unknown members but reject any member that is missing or
 * has the wrong type, as well as bytes that aren't valid UTF-8.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "quillfern/EnvConfig.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;
using nlohmann::json;

namespace {

// Each call gets a new id, and the variable is enabled, not secret and has an empty note.
EnvVariable variable(std::string name, std::string value, bool apps = true, bool shells = true) {
    return EnvVariable{newUuid(), std::move(name), std::move(value), true, apps, shells, false, ""};
}

EnvConfig sample() {
    EnvConfig config;
    config.variables = {
        variable("A", "1"),
        EnvVariable{newUuid(), "TOKEN", "s3cr'et\n", true, true, false, true, "note \u201Cquoted\u201D"},
        variable("C", "", false, true)};
    // The default PathEntry in the middle marks where the existing PATH goes between the given
    // folders.
    config.path = {PathEntry(newUuid(), "/opt/homebrew/bin", true), PathEntry(),
                   PathEntry(newUuid(), "/x", false)};
    config.managePath = true;
    config.pathForApps = false;
    config.pathForShells = true;
    return config;
}

}  // namespace

TEST(Shell, QuoteReadsBackAsTheSameText) {
    EXPECT_EQ(Shell::quote(""), "''");
    EXPECT_EQ(Shell::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(Shell::quote("a\nb $HOME \"x\""), "'a\nb $HOME \"x\"'");
    // Each of the two quotes gets its own close, escaped quote and reopen.
    EXPECT_EQ(Shell::quote("''"), "''\\'''\\'''");
}

TEST(EnvConfig, PathEntryDefaultIsANewEnabledExistingPathEntry) {
    PathEntry a;
    PathEntry b;
    EXPECT_TRUE(a.isExistingPath());
    EXPECT_TRUE(a.enabled);
    // Every default entry gets a new id in canonical UUID form.
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(canonicalUuid(a.id).has_value());
    // An entry with a folder is not the existing-path marker, even when it has the marker's id.
    EXPECT_FALSE(PathEntry(a.id, "/bin", true).isExistingPath());
}

TEST(EnvConfig, EverythingOffKeepsListsAndSideSwitches) {
    EnvConfig config = sample();
    config.pathForApps = true;
    // Every variable is switched off and so is managePath, while the lists and the apps and shells
    // switches are kept.
    EnvConfig off = config.everythingOff();
    ASSERT_EQ(off.variables.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(off.variables[i].enabled);
        EnvVariable back = off.variables[i];
        back.enabled = config.variables[i].enabled;
        EXPECT_EQ(back, config.variables[i]);
    }
    EXPECT_EQ(off.path, config.path);
    EXPECT_FALSE(off.managePath);
    EXPECT_TRUE(off.pathForApps);
    EXPECT_TRUE(off.pathForShells);
    EXPECT_TRUE(off.writesNothing());
    EXPECT_FALSE(config.writesNothing());
}

TEST(EnvConfig, EqualityAndHashCoverEveryField) {
    EnvConfig a = sample();
    EnvConfig b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<EnvConfig>{}(a), std::hash<EnvConfig>{}(b));
    b.variables[1].note += "!";
    EXPECT_NE(a, b);
    b = a;
    b.path[1].enabled = false;
    EXPECT_NE(a, b);
    b = a;
    b.pathForShells = false;
    EXPECT_NE(a, b);
    // Three distinct ids give three set members, showing the EnvVariable hash and equality work
    // together.
    std::unordered_set<EnvVariable> set(a.variables.begin(), a.variables.end());
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(a.variables[1]));
}

TEST(EnvConfig, EncodedIsSortedPrettyJsonThatDecodesToTheSameSettings) {
    EnvConfig config = sample();
    std::string bytes = config.encoded();
    EXPECT_NE(bytes.find('\n'), std::string::npos);
    // Member names in sorted order at the top and inside a variable.
    auto at = [&](const char* key) { return bytes.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("managePath"), at("path"));
    EXPECT_LT(at("path"), at("pathForApps"));
    EXPECT_LT(at("pathForShells"), at("variables"));
    EXPECT_LT(at("enabled"), at("forApps"));
    EXPECT_LT(at("name"), at("note"));
    EXPECT_LT(at("secret"), at("value"));
    auto back = EnvConfig::decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, config);
}

TEST(EnvConfig, DecodeRequiresEveryMemberWithItsTypeAndIgnoresUnknownOnes) {
    const EnvConfig config = sample();
    const json good = json::parse(config.encoded());

    // Unknown members at the top and inside a variable are ignored, not rejected.
    json extra = good;
    extra["later"] = 1;
    extra["variables"][0]["color"] = "red";
    auto read = EnvConfig::decode(extra.dump());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, config);

    // Ids in lower case read, and come back in the canonical upper-case form.
    json lower = good;
    std::string id = lower["path"][0]["id"];
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower["path"][0]["id"] = id;
    read = EnvConfig::decode(lower.dump());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path[0].id, config.path[0].id);

    struct Case {
        const char* what;
        std::function<void(json&)> change;
    };
    const std::vector<Case> broken = {
        {"variable lacks note", [](json& j) { j["variables"][1].erase("note"); }},
        {"path entry lacks folder", [](json& j) { j["path"][0].erase("folder"); }},
        {"no managePath", [](json& j) { j.erase("managePath"); }},
        {"flag as number", [](json& j) { j["pathForApps"] = 1; }},
        {"flag as string", [](json& j) { j["variables"][0]["secret"] = "false"; }},
        {"name as number", [](json& j) { j["variables"][0]["name"] = 5; }},
        {"value null", [](json& j) { j["variables"][0]["value"] = nullptr; }},
        {"id not a UUID", [](json& j) { j["path"][1]["id"] = "not-a-uuid"; }},
        {"variables not an array", [](json& j) { j["variables"] = json::object(); }},
        {"variable not an object", [](json& j) { j["variables"][0] = "A"; }},
        {"top is an array", [](json& j) { j = json::array({j}); }},
    };
    for (const auto& c : broken) {
        // Each broken case starts from a fresh copy of the good JSON, so only one thing is wrong
        // at a time.
        json j = good;
        c.change(j);
        EXPECT_FALSE(EnvConfig::decode(j.dump()).has_value()) << c.what;
    }
    EXPECT_FALSE(EnvConfig::decode("").has_value());
    // Text after the JSON value is rejected, and so is a byte that isn't valid UTF-8 inside a
    // string.
    EXPECT_FALSE(EnvConfig::decode(config.encoded() + "x").has_value());
    EXPECT_FALSE(EnvConfig::decode("{\"managePath\":\"\xff\"}").has_value());
}

TEST(EnvConfig, EncodingTextThatIsNotUtf8FailsWithASystemError) {
    EnvConfig config;
    config.variables = {variable("A", "\xff")};
    // encoded() reports text that isn't UTF-8 as a system_error, so callers catch one exception
    // type for both writing and encoding failures.
    EXPECT_THROW(config.encoded(), std::system_error);
}
