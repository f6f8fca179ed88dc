/*
 * Checks how single hosts lines are read and written. HostEntry::fromLine takes an address, names
 * and a trailing comment from enabled or commented-out text, and line() renders them back with tab
 * separators. HostsLine keeps a line's original text until its entry really differs from what was
 * read. Further cases check which characters split words, that carriage returns and invalid UTF-8
 * survive a round trip, and that moved or rewritten lines stay consistent with their entry. The
 * JSON cases check sorted keys, an upper-case id and strictly required, typed fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "quillfern/HostEntry.hpp"
#include "quillfern/HostsDocument.hpp"

using namespace quillfern;
using Names = std::vector<std::string>;

namespace {
// Parses a line the test expects to be an entry and records a failure naming the line if it isn't;
// it then returns a default entry so the later checks still run.
HostEntry read(std::string_view line) {
    auto entry = HostEntry::fromLine(line);
    EXPECT_TRUE(entry.has_value()) << line;
    return entry.value_or(HostEntry{});
}
}  // namespace

TEST(HostEntry, ReadsEnabledAndDisabledLines) {
    auto plain = read("127.0.0.1 localhost");
    EXPECT_TRUE(plain.enabled);
    EXPECT_EQ(plain.address, "127.0.0.1");
    EXPECT_EQ(plain.hostnames, Names{"localhost"});
    EXPECT_EQ(plain.comment, "");
    // The rendering joins the address and names with a tab, and an entry without a comment adds no
    // trailing part.
    EXPECT_EQ(plain.line(), "127.0.0.1\tlocalhost");

    // Leading spaces, extra spacing and the comment's outer spaces are all dropped; the rendering
    // uses one hash, tabs between the parts and a single space after each hash.
    auto off = read("  # 10.0.0.5\tdev.test api.test   # staging box ");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.address, "10.0.0.5");
    EXPECT_EQ(off.hostnames, (Names{"dev.test", "api.test"}));
    EXPECT_EQ(off.comment, "staging box");
    EXPECT_EQ(off.line(), "# 10.0.0.5\tdev.test api.test\t# staging box");

    // A run of hashes still counts as one disabled marker.
    auto run = read("### 10.0.0.5 dev.test");
    EXPECT_FALSE(run.enabled);
    EXPECT_EQ(run.hostnames, Names{"dev.test"});

    // A hash inside a word starts the comment, so only a stays as a name and b becomes the
    // comment.
    auto hashInName = read("10.0.0.5 a#b");
    EXPECT_EQ(hashInName.hostnames, Names{"a"});
    EXPECT_EQ(hashInName.comment, "b");
}

TEST(HostEntry, LinesThatAreNoEntry) {
    // Text behind a hash is only an entry when it is an address followed by valid names. A second
    // hash, missing names or names pushed into the comment all leave a plain comment line.
    for (std::string_view line : {"# This is a comment", "# 10.0.0.5 bad!name", "# # 10.0.0.5 dev.test",
                                  "127.0.0.1", "127.0.0.1 # localhost", "", "   \t", "#"})
        EXPECT_FALSE(HostEntry::fromLine(line).has_value()) << line;
    // Enabled lines are not judged when read; the check reports them.
    EXPECT_EQ(read("foo bar").address, "foo");
    // The same invalid name that makes a disabled line a comment is kept on an enabled line.
    EXPECT_EQ(read("10.0.0.5 bad!name").hostnames, Names{"bad!name"});
}

TEST(HostEntry, OnlySpaceAndTabSeparateWordsAndSpacingIsTrimmed) {
    // NO-BREAK SPACE and IDEOGRAPHIC SPACE trim at the ends but do not separate words.
    auto entry = read("\u00A0\u3000127.0.0.1 a.test\u00A0b.test\u3000");
    EXPECT_EQ(entry.hostnames, Names{"a.test\u00A0b.test"});
    // A space carrying a combining mark is one character, not a separator.
    auto marked = read("127.0.0.1 a \u0301b");
    EXPECT_EQ(marked.hostnames, (Names{"a \u0301b"}));
    // With a plain space after the marked one, the split falls there and the mark stays on the
    // first name.
    EXPECT_EQ(read("127.0.0.1 a \u0301 b").hostnames, (Names{"a \u0301", "b"}));
}

TEST(HostEntry, CarriageReturnStaysOnTheLastWordOrComment) {
    // The carriage return is not trimmed as spacing; it stays part of whichever word or comment
    // ends the line.
    EXPECT_EQ(read("127.0.0.1 localhost\r").hostnames, Names{"localhost\r"});
    auto commented = read("127.0.0.1 localhost # loop\r");
    EXPECT_EQ(commented.hostnames, Names{"localhost"});
    EXPECT_EQ(commented.comment, "loop\r");
}

TEST(HostEntry, RenderingEdgeCases) {
    // An entry with no names still renders the tab after its address.
    HostEntry noNames(Uuid::random(), "10.0.0.5", {}, "", true);
    EXPECT_EQ(noNames.line(), "10.0.0.5\t");
    // The comment is trimmed only when rendered and keeps its spacing in the field. Because nope
    // isn't an address, the disabled rendering does not read back as an entry.
    HostEntry badOff(Uuid::random(), "nope", {"a.test"}, "  note\t", false);
    EXPECT_EQ(badOff.line(), "# nope\ta.test\t# note");
    EXPECT_EQ(badOff.comment, "  note\t");
    EXPECT_FALSE(HostEntry::fromLine(badOff.line()).has_value());
}

TEST(HostEntry, HostnamesText) {
    HostEntry entry;
    // Commas, spaces and tabs all separate names, and the empty piece between two commas is
    // dropped.
    entry.setHostnamesText("a.test, b.test\tc.test,,d.test");
    EXPECT_EQ(entry.hostnames, (Names{"a.test", "b.test", "c.test", "d.test"}));
    // Names are joined back with single spaces and no commas.
    EXPECT_EQ(entry.hostnamesText(), "a.test b.test c.test d.test");
    entry.setHostnamesText("  ,\t ");
    EXPECT_TRUE(entry.hostnames.empty());
}

TEST(HostEntry, EveryReadGetsNewIds) {
    auto a = read("127.0.0.1 localhost");
    auto b = read("127.0.0.1 localhost");
    // Each parse draws a fresh id, and equality includes the id, so identical text gives unequal
    // entries until the ids match.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    b.id = a.id;
    EXPECT_EQ(a, b);
    // Equal entries must hash equally, so entries can serve as hash keys.
    EXPECT_EQ(std::hash<HostEntry>{}(a), std::hash<HostEntry>{}(b));
}

TEST(HostsLine, UneditedLineKeepsItsTextUntilReallyChanged) {
    // fromRaw keeps the original spacing; the current entry and the parsed one start out equal and
    // share the line's id.
    auto line = HostsLine::fromRaw("127.0.0.1    localhost   # loopback");
    ASSERT_TRUE(line.hasEntry());
    EXPECT_EQ(line.id(), line.entry()->id);
    EXPECT_EQ(line.parsed(), line.entry());
    EXPECT_EQ(line.text(), "127.0.0.1    localhost   # loopback");

    // Turning the line off renders from the entry with normalised spacing. Turning it back on
    // makes the entry equal to the parsed one again, so the original text returns.
    line.setEnabled(false);
    EXPECT_EQ(line.text(), "# 127.0.0.1\tlocalhost\t# loopback");
    line.setEnabled(true);
    EXPECT_EQ(line.text(), "127.0.0.1    localhost   # loopback");

    auto edited = *line.entry();
    edited.hostnames.push_back("extra");
    line.setEntry(edited);
    // A real edit renders the new entry while parsed() still holds what was read.
    EXPECT_EQ(line.text(), "127.0.0.1\tlocalhost extra\t# loopback");
    EXPECT_EQ(line.parsed()->hostnames, Names{"localhost"});
    // Clearing the entry falls back to the parsed one and with it to the original text.
    line.setEntry(std::nullopt);
    EXPECT_EQ(line.text(), "127.0.0.1    localhost   # loopback");
}

TEST(HostsLine, CommentsAndAddedLines) {
    // A comment line has neither an entry nor a parsed value and keeps its text as is.
    auto comment = HostsLine::fromRaw("  # just a note");
    EXPECT_FALSE(comment.hasEntry());
    EXPECT_FALSE(comment.parsed());
    EXPECT_EQ(comment.text(), "  # just a note");

    HostEntry entry(Uuid::random(), "10.0.0.5", {"dev.test"}, "", true);
    auto added = HostsLine::fromEntry(entry);
    EXPECT_EQ(added.id(), entry.id);
    // A line made from an entry holds that entry's rendering as raw text but has no parsed entry,
    // since nothing was read.
    EXPECT_EQ(added.raw(), "10.0.0.5\tdev.test");
    EXPECT_FALSE(added.parsed());
    // While an entry is set, text() renders the entry and ignores the raw text.
    added.setRaw("something else");
    EXPECT_EQ(added.text(), "10.0.0.5\tdev.test");
}

TEST(HostsLine, CarriageReturnLineReadsCleanAndWritesBackAsRead) {
    auto line = HostsLine::fromRaw("127.0.0.1  localhost\r");
    ASSERT_TRUE(line.hasEntry());
    // Unlike HostEntry::fromLine, the line's entry sees the name without the carriage return, yet
    // the unedited text still keeps it.
    EXPECT_EQ(line.entry()->hostnames, Names{"localhost"});
    EXPECT_EQ(line.text(), "127.0.0.1  localhost\r");
    auto edited = *line.entry();
    edited.comment = "x";
    line.setEntry(edited);
    // Once the entry is edited, the rendering no longer carries the carriage return.
    EXPECT_EQ(line.text(), "127.0.0.1\tlocalhost\t# x");
}

TEST(HostsLine, InvalidUtf8RoundTripsUntouched) {
    // The lone high bytes make the text invalid UTF-8; the name keeps them and the unedited text
    // comes back byte for byte.
    std::string raw = "10.0.0.5 caf\xE9.test # \xFF\xFE note";
    auto line = HostsLine::fromRaw(raw);
    ASSERT_TRUE(line.hasEntry());
    EXPECT_EQ(line.entry()->hostnames, Names{"caf\xE9.test"});
    EXPECT_EQ(line.text(), raw);
    // A comment line made of invalid bytes also round-trips unchanged.
    EXPECT_EQ(HostsLine::fromRaw("# \x80\xC0 \xF5").text(), "# \x80\xC0 \xF5");
}

// Whatever was done to a line, it gives the entry it says it has, and reads only its own text.
TEST(HostsLine, MovedAndRewrittenLinesStaySound) {
    // Each case names a change to a line that starts as an entry, the raw text expected afterwards
    // and whether an entry should remain.
    struct Case {
        const char* what;
        std::function<void(HostsLine&)> change;  // of the third line of a parsed document, an entry
        std::string_view raw;                    // what the line holds after
        bool hasEntry;
    };
    const Case cases[] = {
        {"moved from", [](HostsLine& line) { HostsLine taken(std::move(line)); }, "", false},
        {"moved from by assignment",
         [](HostsLine& line) {
             HostsLine shorter = HostsLine::fromRaw("# x");
             shorter = std::move(line);
         },
         "", false},
        {"moved onto", [](HostsLine& line) { line = HostsLine::fromRaw("# a comment"); }, "# a comment",
         false},
        {"entry taken away, then a text that is no entry",
         [](HostsLine& line) {
             line.setEntry(std::nullopt);
             line.setRaw("garbage");
         },
         "garbage", false},
        {"a text that is no entry said to be read as one",
         [](HostsLine& line) { line = HostsLine(line.id(), "garbage", std::nullopt, true); }, "garbage",
         false},
        {"a new text that reads as an entry that is off",
         [](HostsLine& line) { line.setRaw("# 10.0.0.6 other.test"); }, "# 10.0.0.6 other.test", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostsDocument doc = HostsDocument::parse("# hosts\n127.0.0.1 localhost\n10.0.0.5 dev.test\n");
        HostsLine& line = doc.lines[2];
        c.change(line);
        EXPECT_EQ(line.raw(), c.raw);
        EXPECT_EQ(line.hasEntry(), c.hasEntry);
        auto entry = line.entry();
        // The checks from here on tie every accessor to entry(): entryID, hasParsed, enabled and
        // text() must agree with it, whatever state the change left.
        EXPECT_EQ(entry.has_value(), line.hasEntry());
        EXPECT_EQ(line.entryID(), entry ? std::optional<Uuid>(entry->id) : std::nullopt);
        EXPECT_EQ(line.hasParsed(), line.parsed().has_value());
        EXPECT_EQ(line.enabled(), entry && entry->enabled);
        EXPECT_EQ(line.text(), entry ? entry->line() : std::string(c.raw));
        // The document's readers take the line at its word.
        EXPECT_EQ(doc.entries().size(), c.hasEntry ? 2u : 1u);
        // A copy must compare equal to its source in every one of these states.
        EXPECT_EQ(HostsLine(line), line);
    }
}

TEST(HostEntryJson, RoundTripWithSortedKeysAndUpperCaseId) {
    // The id goes in lower case and must come out upper case, and the JSON keys come out in sorted
    // order.
    HostEntry entry(*Uuid::parse("0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b"), "10.0.0.5", {"a.test", "b.test"},
                    "note", false);
    nlohmann::json json = entry;
    EXPECT_EQ(json.dump(),
              R"({"address":"10.0.0.5","comment":"note","enabled":false,"hostnames":["a.test","b.test"],)"
              R"("id":"0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B"})");
    EXPECT_EQ(json.get<HostEntry>(), entry);

    // Unknown keys are ignored when reading.
    json["extra"] = 1;
    EXPECT_EQ(json.get<HostEntry>(), entry);
}

TEST(HostEntryJson, EveryKeyIsRequiredAndTyped) {
    nlohmann::json good = HostEntry(Uuid::random(), "10.0.0.5", {"a.test"}, "", true);
    // Removing any one of the five keys must make reading fail.
    for (const char* key : {"id", "address", "hostnames", "comment", "enabled"}) {
        auto missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<HostEntry>(), nlohmann::json::exception) << key;
    }
    auto wrong = good;
    wrong["enabled"] = 1;
    EXPECT_THROW(wrong.get<HostEntry>(), nlohmann::json::exception);
    wrong = good;
    // A hostname list holding a number is refused, just as a numeric enabled flag is.
    wrong["hostnames"] = {"a", 2};
    EXPECT_THROW(wrong.get<HostEntry>(), nlohmann::json::exception);
    wrong = good;
    // An id that doesn't parse as a UUID also fails as a JSON exception.
    wrong["id"] = "not-a-uuid";
    EXPECT_THROW(wrong.get<HostEntry>(), nlohmann::json::exception);
}

TEST(HostEntryJson, InvalidUtf8IsWrittenAsReplacementCharacters) {
    HostEntry entry(Uuid::random(), "10.0.0.5", {"caf\xE9.test"}, "", true);
    nlohmann::json json = entry;
    // Invalid UTF-8 in a name is written as U+FFFD, so dump() doesn't throw on it.
    EXPECT_EQ(json["hostnames"][0], "caf\uFFFD.test");
    EXPECT_NO_THROW(json.dump());
}
