/*
 * Unit tests for the rules that need no service: variable-name validation, the messages
 * `EnvCheck::issues` gives and their order, how `PathList` renders a folder list as a ~/.zprofile
 * export line and as an application value, parsing and tilde expansion, per-folder warnings, and
 * how `EnvConfig` splits variables between shells and applications. Folder warnings are checked
 * through `FakeFiles`, an in-memory lookup passed to `PathList::issues`, so they need no real
 * disk. One test uses real temporary files to check link handling. The helpers give every entry a
 * fresh UUID, so two entries with the same name or folder are still distinct.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "quillfern/EnvCheck.hpp"
#include "quillfern/EnvConfig.hpp"
#include "quillfern/PathList.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;

namespace {

// Builds a variable that is on and goes to both applications and shells unless told otherwise; the
// fresh id keeps same-named variables apart as entries.
EnvVariable var(std::string name, std::string value = "v", bool enabled = true, bool apps = true,
                bool shells = true) {
    return EnvVariable{newUuid(), std::move(name), std::move(value), enabled, apps, shells, false, "n"};
}

// An empty folder is the entry that stands for the existing PATH: the cases below render it as
// "$PATH" in the shell line and as the tail in the application value.
PathEntry on(std::string folder) {
    return PathEntry(newUuid(), std::move(folder), true);
}
PathEntry off(std::string folder) {
    return PathEntry(newUuid(), std::move(folder), false);
}

// A file system made of a few paths: true for folders, false for files.
class FakeFiles final : public PathList::FileLookup {
public:
    explicit FakeFiles(std::map<std::string, bool> entries) : entries(std::move(entries)) {}
    bool exists(const std::string& path, bool& isFolder) const override {
        auto it = entries.find(path);
        if (it == entries.end()) return false;
        isFolder = it->second;
        return true;
    }

private:
    std::map<std::string, bool> entries;
};

// Curly quotes that the messages wrap names in; building the expected strings from them keeps the
// literals readable.
const std::string L = "\u201C";
const std::string R = "\u201D";

}  // namespace

// Accepted names use only ASCII letters, digits and underscore and don't start with a digit; case
// is free. A non-ASCII letter, the empty name and any separator or control character are rejected.
TEST(EnvCheck, ValidNames) {
    for (const char* good : {"OLLAMA_HOST", "_x1", "a", "_", "Path"})
        EXPECT_TRUE(EnvCheck::isValidName(good)) << good;
    for (const char* bad : {"", "1X", "MY-VAR", "MY VAR", "\u00C4B", "A=B", "A.B", "A\n"}) {
        EXPECT_FALSE(EnvCheck::isValidName(bad)) << bad;
    }
}

// Each enabled variable is checked against the rules in a fixed order: name, duplicate, PATH, line
// break, and then neither side. Variables that are off are skipped entirely and don't count toward
// duplicates.
TEST(EnvCheck, IssuesInListAndRuleOrderForEnabledVariablesOnly) {
    EXPECT_EQ(EnvCheck::issues({var("", "v", true, false, false)}),
              (std::vector<std::string>{
                  L + R + " isn't a valid variable name (letters, digits and _, not starting with a digit)",
                  L + R + " is set for neither apps nor shells"}));

    // A duplicate is reported once for each occurrence after the first, so three of the same name
    // give two messages.
    EXPECT_EQ(EnvCheck::issues({var("TOKEN"), var("TOKEN"), var("TOKEN")}),
              (std::vector<std::string>{L + "TOKEN" + R + " is listed twice",
                                        L + "TOKEN" + R + " is listed twice"}));
    EXPECT_TRUE(EnvCheck::issues({var("TOKEN"), var("TOKEN", "v", false)}).empty());
    EXPECT_TRUE(EnvCheck::issues({var("TOKEN", "v", false), var("TOKEN")}).empty());
    // Duplicates are exact, case-sensitive names.
    EXPECT_TRUE(EnvCheck::issues({var("Token"), var("TOKEN")}).empty());

    // Only the exact name "PATH" is sent to the PATH page; the later test shows "Path" passing
    // through as an ordinary variable.
    EXPECT_EQ(EnvCheck::issues({var("PATH")}),
              (std::vector<std::string>{"Set PATH on the PATH page, not as a variable"}));
    EXPECT_EQ(EnvCheck::issues({var("A", "x\ny")}),
              (std::vector<std::string>{L + "A" + R + " has a line break in its value"}));
    // Only a line feed counts as a line break here; a carriage return passes this check.
    EXPECT_TRUE(EnvCheck::issues({var("A", "x\ry")}).empty());
    // A broken variable that is off is never looked at.
    EXPECT_TRUE(EnvCheck::issues({var("1 bad", "a\nb", false, false, false)}).empty());
    // One variable may hit several rules; a name not valid still counts for duplicates.
    EXPECT_EQ(EnvCheck::issues({var("MY-VAR"), var("MY-VAR", "1\n2", true, false, false)}),
              (std::vector<std::string>{
                  L + "MY-VAR" + R +
                      " isn't a valid variable name (letters, digits and _, not starting with a digit)",
                  L + "MY-VAR" + R +
                      " isn't a valid variable name (letters, digits and _, not starting with a digit)",
                  L + "MY-VAR" + R + " is listed twice", L + "MY-VAR" + R + " has a line break in its value",
                  L + "MY-VAR" + R + " is set for neither apps nor shells"}));
}

// Real folders that sit next to each other share one single-quoted piece ('/a:/b'), while each
// placeholder becomes its own "$PATH". Entries that are off are dropped. When no real folder is
// on, there is no shell line at all, yet the value still repeats the tail once per placeholder. A
// single quote is written as '\'' and $ stays literal inside single quotes.
TEST(PathList, RenderingsForFolderLists) {
    // The default PATH for launchd stands in for the existing PATH in the application value.
    const std::string tail(PathList::launchdDefault);
    struct Case {
        std::vector<PathEntry> entries;
        std::optional<std::string> line;
        std::string value;
    };
    const std::vector<Case> cases = {
        {{on("/opt/homebrew/bin"), on(""), on("/usr/local/bin")},
         "export PATH='/opt/homebrew/bin':\"$PATH\":'/usr/local/bin'",
         "/opt/homebrew/bin:" + tail + ":/usr/local/bin"},
        {{on("/a"), on("/b")}, "export PATH='/a:/b'", "/a:/b"},
        {{on("")}, std::nullopt, tail},
        {{off("/a"), on("")}, std::nullopt, tail},
        {{on(""), on("")}, std::nullopt, tail + ":" + tail},
        {{on("/a"), on(""), on("")}, "export PATH='/a':\"$PATH\":\"$PATH\"", "/a:" + tail + ":" + tail},
        {{off("/a"), off("")}, std::nullopt, ""},
        {{}, std::nullopt, ""},
        {{on(""), on("/my dir/$x"), off(""), on("/it's")},
         "export PATH=\"$PATH\":'/my dir/$x:/it'\\''s'",
         tail + ":/my dir/$x:/it's"},
    };
    // Each case checks both renderings from the same entry list.
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(PathList::zprofileLine(cases[i].entries), cases[i].line) << "case " << i;
        EXPECT_EQ(PathList::value(cases[i].entries, tail), cases[i].value) << "case " << i;
    }
    // An empty tail drops the existing-PATH pieces.
    EXPECT_EQ(PathList::value({on("/a"), on(""), on("/b")}, ""), "/a:/b");
}

// `parse` splits on ':' and drops empty pieces, so ":::" gives no entries. Every entry is on and
// gets its own id.
TEST(PathList, ParseAndExpandTilde) {
    auto entries = PathList::parse("/usr/bin::/bin:");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].folder, "/usr/bin");
    EXPECT_EQ(entries[1].folder, "/bin");
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);
    EXPECT_NE(entries[0].id, entries[1].id);
    // Pieces are kept untrimmed.
    auto spaced = PathList::parse(" /a :");
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0].folder, " /a ");
    EXPECT_TRUE(PathList::parse("").empty());
    EXPECT_TRUE(PathList::parse(":::").empty());

    // Only a leading "~" on its own or followed by "/" is expanded; "~bob" and a "~" inside the
    // path stay as written.
    EXPECT_EQ(PathList::expandTilde("~", "/Users/me"), "/Users/me");
    EXPECT_EQ(PathList::expandTilde("~/bin", "/Users/me"), "/Users/me/bin");
    EXPECT_EQ(PathList::expandTilde("~/", "/Users/me"), "/Users/me/");
    EXPECT_EQ(PathList::expandTilde("~bob/bin", "/Users/me"), "~bob/bin");
    EXPECT_EQ(PathList::expandTilde("/a/~/b", "/Users/me"), "/a/~/b");
    EXPECT_EQ(PathList::expandTilde("", "/Users/me"), "");
}

// The result maps entry ids to one warning each, taken from the first rule that matches: ':', then
// '~' anywhere, then not absolute, then missing, then not a folder, then duplicate. Ten of the
// fourteen entries get a warning.
TEST(PathList, IssuesGiveTheFirstWarningPerFolder) {
    FakeFiles files({{"/usr/bin", true}, {"/etc/hosts", false}, {"/opt", true}});
    std::vector<PathEntry> entries = {
        on("/a:b"),     on("~/bin"),    on("bin"),       on("/missing"), on("/etc/hosts"),
        on("/usr/bin"), on("/usr/bin"), on("/missing"),  off("/opt"),    on("/opt"),
        on(""),         on(""),         on("relative~"), on("/USR/BIN"),
    };
    auto result = PathList::issues(entries, files);
    auto warning = [&](size_t i) {
        auto it = result.find(entries[i].id);
        return it == result.end() ? std::string("-") : it->second;
    };
    EXPECT_EQ(warning(0), "Has a " + L + ":" + R + ", which splits PATH");
    EXPECT_EQ(warning(1), L + "~" + R + " isn't expanded here; use the full path");
    EXPECT_EQ(warning(2), "Not a full path (start with /)");
    EXPECT_EQ(warning(3), "Folder not found");
    EXPECT_EQ(warning(4), "Not a folder");
    EXPECT_EQ(warning(5), "-");
    EXPECT_EQ(warning(6), "Listed twice");
    // The missing-folder rule comes first, so a second copy of a missing folder never reaches the
    // duplicate rule.
    EXPECT_EQ(warning(7), "Folder not found");  // a missing folder twice is never "Listed twice"
    // The first "/opt" is off but still counts, so the later "/opt" that is on is the one reported
    // as listed twice.
    EXPECT_EQ(warning(8), "-");                 // entries that are off are judged too
    EXPECT_EQ(warning(9), "Listed twice");
    EXPECT_EQ(warning(10), "-");
    EXPECT_EQ(warning(11), "-");  // empty folders are skipped and not counted
    // "relative~" also fails the full-path rule, but the tilde rule comes before it.
    EXPECT_EQ(warning(12), L + "~" + R + " isn't expanded here; use the full path");
    EXPECT_EQ(warning(13), "Folder not found");
    EXPECT_EQ(result.size(), 10u);
}

// The overload without a lookup uses the real file system: a link to a folder passes, a dangling
// link reads as not found, and a plain file is not a folder.
TEST(PathList, SystemFilesFollowLinks) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qf-pathlist-" + newUuid());
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "gone", dir / "dangling");
    { std::ofstream(dir / "file") << "x"; }
    auto result = PathList::issues(
        {on((dir / "link").string()), on((dir / "dangling").string()), on((dir / "file").string())});
    // The folder is removed before the checks; the result has already been computed, so the checks
    // don't depend on the folder.
    fs::remove_all(dir);
    EXPECT_EQ(result.size(), 2u);
    std::vector<std::string> warnings;
    for (auto& [id, w] : result) warnings.push_back(w);
    // The map is keyed by random ids, so the warnings are sorted before they are compared.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{"Folder not found", "Not a folder"}));
}

// Shell lines come from enabled variables for shells, in list order, with single-quoted values.
// Application variables come from enabled variables for apps. A variable named exactly PATH goes
// to neither; "Path" goes to both. When `managePath` is on, PATH is appended last.
TEST(EnvConfigRenderings, WhatShellsAndApplicationsGet) {
    EnvConfig config;
    config.variables = {var("A", "it's"),
                        var("PATH", "/x"),
                        var("Path", "/y"),
                        var("APPS", "1", true, true, false),
                        var("SHELLS", "2", true, false, true),
                        var("NEITHER", "3", true, false, false),
                        var("OFF", "4", false)};
    config.variables[0].secret = true;  // never changes what is written
    config.path = {on("/opt/bin"), on("")};

    EXPECT_EQ(config.zprofileLines(),
              (std::vector<std::string>{"export A='it'\\''s'", "export Path='/y'", "export SHELLS='2'"}));
    EXPECT_EQ(config.appVariables(), (EnvPairs{{"A", "it's"}, {"Path", "/y"}, {"APPS", "1"}}));
    EXPECT_EQ(config.appVariableNames(), (std::vector<std::string>{"A", "Path", "APPS"}));

    // Without managePath the switches for the two sides don't matter.
    config.pathForApps = config.pathForShells = true;
    EXPECT_EQ(config.zprofileLines().size(), 3u);
    EXPECT_EQ(config.appVariables().size(), 3u);

    config.managePath = true;
    EXPECT_EQ(config.zprofileLines().back(), "export PATH='/opt/bin':\"$PATH\"");
    // For applications the placeholder expands to the launchd default, giving "/opt/bin" followed
    // by that default.
    EXPECT_EQ(config.appVariables().back(),
              (std::pair<std::string, std::string>{"PATH", "/opt/bin:/usr/bin:/bin:/usr/sbin:/sbin"}));
    // With `pathForShells` off, the PATH line goes and only the three variable lines remain.
    config.pathForShells = false;
    EXPECT_EQ(config.zprofileLines().size(), 3u);

    // Every folder off: applications still get PATH, empty; shells get no line.
    config.pathForShells = true;
    // With every folder off, the PATH value for applications is empty, yet it is still set.
    config.path = {off("/opt/bin"), off("")};
    EXPECT_EQ(config.appVariables().back(), (std::pair<std::string, std::string>{"PATH", ""}));
    EXPECT_EQ(config.zprofileLines().size(), 3u);
    config.path = {on("")};
    EXPECT_EQ(config.appVariables().back().second, "/usr/bin:/bin:/usr/sbin:/sbin");
}

// `writesNothing` holds when there is no shell line and no application variable. A PATH of only
// the placeholder gives no shell line, but for applications it yields the launchd default, so
// turning on `pathForApps` makes something to write.
TEST(EnvConfigRenderings, WritesNothing) {
    EnvConfig config;
    EXPECT_TRUE(config.writesNothing());
    config.variables = {var("NEITHER", "3", true, false, false), var("OFF", "4", false)};
    EXPECT_TRUE(config.writesNothing());
    config.managePath = true;
    config.pathForShells = true;
    config.path = {on("")};
    EXPECT_TRUE(config.writesNothing());  // no folder for shells, PATH not for apps
    config.pathForApps = true;
    EXPECT_FALSE(config.writesNothing());
    EXPECT_TRUE(EnvConfig::initial().writesNothing());
}
