/*
 * Tests a hosts-file document that splits text into plain lines and named profile blocks,
 * delimited by begin and end marker comments. The tests render it back with enabled profiles
 * written as blocks, merge blocks read from a file into saved profiles, edit entry lines, convert
 * profiles to and from JSON, and refuse texts too large to hold. Most tests build text with the
 * begin and end helpers, parse it, and compare lines, blocks, text(), render() and merge() with
 * exact strings. Reserved maps large zero-filled regions, so the size limits can be reached
 * without writing the memory.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "quillfern/HostsDocument.hpp"

using namespace quillfern;
using Names = std::vector<std::string>;

namespace {
// Opening marker line of a profile block; the name sits between "profile: " and the closing
// arrows, and may be empty.
std::string begin(std::string_view name) {
    return "# >>> Quillfern profile: " + std::string(name) + " >>>";
}
// Closing marker; it closes a block only when its name equals the open block's name (see
// EndLinesMustNameTheOpenBlock).
std::string end(std::string_view name) {
    return "# <<< Quillfern profile: " + std::string(name) + " <<<";
}

// Each entry gets a fresh random id, so two calls with equal fields still differ by id, which the
// merge tests rely on.
HostEntry entry(std::string address, Names names, bool enabled = true, std::string comment = "") {
    return HostEntry(Uuid::random(), std::move(address), std::move(names), std::move(comment), enabled);
}

// Every profile made here has symbol "star", which MergeKeepsEntryIds expects merge to keep for a
// saved profile.
HostsProfile profile(std::string name, bool enabled, std::vector<HostEntry> entries = {}) {
    return HostsProfile(Uuid::random(), std::move(name), "star", enabled, std::move(entries));
}
}  // namespace

// A text with no markers must come back byte for byte, whether no profiles or only disabled ones
// are rendered. The cases cover empty text, a missing final newline, CR LF, a lone CR, mixed
// blanks and tabs, and bytes that are not valid UTF-8.
TEST(HostsDocument, TextsWithoutBlocksRoundTripByteForByte) {
    // A disabled profile adds no block, so rendering with it must equal rendering with none.
    std::vector<HostsProfile> allOff{profile("Work", false, {entry("10.0.0.5", {"dev.test"})})};
    for (std::string text :
         {std::string(""), std::string("a"), std::string("a\n"), std::string("a\nb"),
          std::string("a\r\nb\r\n"), std::string("a\r\n\r\n"), std::string("\n\n"),
          std::string(" 127.0.0.1  localhost \t# x\n#c\n\nfoo\n"), std::string("\r"), std::string("x\n\r\n"),
          std::string(HostsDefaults::text), std::string("caf\xE9 \xFF\n10.0.0.5 \xC3(\n")}) {
        auto doc = HostsDocument::parse(text);
        EXPECT_EQ(doc.render({}), text) << text;
        EXPECT_EQ(doc.render(allOff), text) << text;
        EXPECT_EQ(doc.text(), text) << text;
    }
    // A lone line feed stays out of the round-trip list: it parses to one line, yet renders empty
    // when there are no profiles.
    auto lineFeed = HostsDocument::parse("\n");
    ASSERT_EQ(lineFeed.lines.size(), 1u);
    EXPECT_EQ(lineFeed.render({}), "");
}

// Splitting is on LF alone. "a\r\n" gives the line "a\r" plus an empty last piece, so it has two
// lines and trailingNewline is false. Empty text counts as having a trailing newline and has no
// lines.
TEST(HostsDocument, TrailingNewline) {
    EXPECT_TRUE(HostsDocument::parse("").trailingNewline);
    EXPECT_TRUE(HostsDocument::parse("a\n").trailingNewline);
    EXPECT_FALSE(HostsDocument::parse("a").trailingNewline);
    EXPECT_FALSE(HostsDocument::parse("a\r\n").trailingNewline);
    EXPECT_EQ(HostsDocument::parse("a\r\n").lines.size(), 2u);
    EXPECT_TRUE(HostsDocument::parse("").lines.empty());
}

// The block's lines leave the plain lines: only "a" stays, and the block holds the one entry.
TEST(HostsDocument, ReadsABlockAndMergesItIntoANewProfile) {
    auto doc = HostsDocument::parse("a\n" + begin("Work") + "\n10.0.0.5   dev.test\n" + end("Work") + "\n");
    ASSERT_EQ(doc.lines.size(), 1u);
    EXPECT_EQ(doc.lines[0].raw(), "a");
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].name, "Work");
    ASSERT_EQ(doc.blocks[0].entries().size(), 1u);
    EXPECT_TRUE(doc.trailingNewline);

    // With no saved profiles, each block becomes a new enabled profile with the default symbol and
    // the entries read from the block.
    auto profiles = doc.merge({});
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "Work");
    EXPECT_TRUE(profiles[0].enabled);
    EXPECT_EQ(profiles[0].symbol, "square.stack.3d.up");
    EXPECT_EQ(profiles[0].entries, doc.blocks[0].entries());
    // Rendering writes a blank line between the plain text and the block, and rewrites each entry
    // as address, tab, then the names joined by spaces.
    EXPECT_EQ(doc.render(profiles), "a\n\n" + begin("Work") + "\n10.0.0.5\tdev.test\n" + end("Work") + "\n");
}

// The single blank line before a block is taken as the separator render writes, so it is not kept
// as a line and the text reads and writes back unchanged.
TEST(HostsDocument, BlankLineBeforeABlockIsAbsorbed) {
    std::string one = "a\n\n" + begin("Work") + "\n10.0.0.5\tdev.test\n" + end("Work") + "\n";
    auto doc = HostsDocument::parse(one);
    EXPECT_EQ(doc.lines.size(), 1u);
    EXPECT_EQ(doc.render(doc.merge({})), one);
    EXPECT_EQ(doc.text(), one);

    // With two blank lines, one is absorbed and one stays. text() writes "a\n\n" before the block,
    // so each rewrite keeps the blank lines from growing.
    auto two = HostsDocument::parse("a\n\n\n" + begin("Work") + "\n" + end("Work") + "\n");
    EXPECT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.text(), one.substr(0, 3) + begin("Work") + "\n" + end("Work") + "\n");

    // In a CR LF file the blank line is absorbed too, so writes do not pile up blank lines.
    std::string crlf = "a\r\n\r\n" + begin("Work") + "\r\n" + end("Work") + "\r\n";
    // CR LF case: the lines are "a\r" and the empty final piece. The written text must be a fixed
    // point of parse followed by text().
    auto once = HostsDocument::parse(crlf);
    ASSERT_EQ(once.lines.size(), 2u);  // "a" CR, and the empty piece after the final CR LF
    EXPECT_EQ(once.lines[0].raw(), "a\r");
    std::string written = once.text();
    EXPECT_EQ(HostsDocument::parse(written).text(), written);
}

// Inside a block, a comment that does not read as an entry is dropped, and a commented-out entry
// becomes a disabled entry. Any other line reads as an entry whose first word is the address.
TEST(HostsDocument, CommentsInsideABlockAreDroppedButOffEntriesSurvive) {
    auto doc =
        HostsDocument::parse(begin("Work") + "\n# note\n# 10.0.0.6 other.test\nnot an entry\n" + end("Work"));
    ASSERT_EQ(doc.blocks.size(), 1u);
    ASSERT_EQ(doc.blocks[0].entries().size(), 2u);  // "not an entry" reads as address "not"
    // The commented-out line comes first and is the disabled one.
    EXPECT_FALSE(doc.blocks[0].entries()[0].enabled);
    EXPECT_EQ(doc.render(doc.merge({})),
              begin("Work") + "\n# 10.0.0.6\tother.test\nnot\tan entry\n" + end("Work") + "\n");
}

// A begin marker with no matching end makes no block. Its lines, entries included, stay plain
// lines, and render returns the text untouched.
TEST(HostsDocument, UnclosedAndInterruptedBlocksStayAsTheyStood) {
    std::string unclosed = "a\n\n" + begin("Work") + "\n10.0.0.5 dev.test\n# c";
    auto doc = HostsDocument::parse(unclosed);
    EXPECT_TRUE(doc.blocks.empty());
    // Five lines remain: "a", the blank, the marker, the entry and "# c". The blank is absorbed
    // only in front of a block that closes.
    EXPECT_EQ(doc.lines.size(), 5u);
    EXPECT_EQ(doc.lines[3].entry()->hostnames, Names{"dev.test"});
    EXPECT_EQ(doc.render({}), unclosed);

    // A second begin before any end starts over: marker A and its line stay plain, and only B
    // becomes a block.
    auto twice =
        HostsDocument::parse(begin("A") + "\nx y\n" + begin("B") + "\n10.0.0.5 b.test\n" + end("B") + "\n");
    ASSERT_EQ(twice.blocks.size(), 1u);
    EXPECT_EQ(twice.blocks[0].name, "B");
    ASSERT_EQ(twice.lines.size(), 2u);
    EXPECT_EQ(twice.lines[0].raw(), begin("A"));
    EXPECT_EQ(twice.lines[1].raw(), "x y");
}

// The end before any begin stays a plain line. The end naming Home inside the Work block is
// dropped rather than read as an entry, and the last end closes Work.
TEST(HostsDocument, EndLinesMustNameTheOpenBlock) {
    auto doc =
        HostsDocument::parse(end("Work") + "\n" + begin("Work") + "\n" + end("Home") + "\n" + end("Work"));
    ASSERT_EQ(doc.blocks.size(), 1u);
    ASSERT_EQ(doc.lines.size(), 1u);
    EXPECT_EQ(doc.lines[0].raw(), end("Work"));
    EXPECT_TRUE(doc.blocks[0].entries().empty());
}

// Markers followed by CR still match and entries lose the CR. Because the text ends in CR LF,
// trailingNewline is false.
TEST(HostsDocument, MarkersWithCarriageReturnAndCase) {
    auto doc = HostsDocument::parse(begin("Work") + "\r\n10.0.0.5 dev.test\r\n" + end("Work") + "\r\n");
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].entries()[0].hostnames, Names{"dev.test"});
    EXPECT_FALSE(doc.trailingNewline);

    // Names match by exact case. The saved "Work" finds no block and comes back first, switched
    // off. The "work" block is then added as a new enabled profile.
    auto lower = HostsDocument::parse(begin("work") + "\n" + end("work") + "\n");
    auto merged = lower.merge({profile("Work", true)});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].name, "Work");
    EXPECT_FALSE(merged[0].enabled);
    EXPECT_EQ(merged[1].name, "work");
    EXPECT_TRUE(merged[1].enabled);

    // A marker with nothing between the colon and the arrows still forms a block, whose name is
    // empty.
    auto empty = HostsDocument::parse("# >>> Quillfern profile: >>>\n# <<< Quillfern profile: <<<\n");
    ASSERT_EQ(empty.blocks.size(), 1u);
    EXPECT_EQ(empty.blocks[0].name, "");
}

// markerName turns whitespace runs, newlines included, into single spaces, trims both ends,
// removes ">>>" and "<<<", and gives "Untitled" when nothing is left. In "a>>>>b", removing one
// ">>>" leaves "a>b".
TEST(HostsProfile, MarkerName) {
    EXPECT_EQ(profile("  Dev\n>>>Box<<<  ", true).markerName(), "Dev Box");
    EXPECT_EQ(profile("   ", true).markerName(), "Untitled");
    EXPECT_EQ(profile("", true).markerName(), "Untitled");
    EXPECT_EQ(profile("a>>>>b", true).markerName(), "a>b");
    // A name the renderer writes must read back as the same block.
    for (std::string name :
         {"Dev\r\nBox", "x <<", "\u00A0Caf\u00E9 \u00A0", "a\nb", "\u0301Dev", "Dev\u0600"}) {
        // Each awkward name (CR LF, a partial arrow, no-break spaces, a leading combining mark, a
        // trailing format character) is rendered, read back and merged with the same profile. It
        // must return as one enabled profile holding its own entries.
        auto p = profile(name, true, {entry("10.0.0.5", {"a.test"})});
        auto doc = HostsDocument::parse("127.0.0.1 localhost\n");
        auto merged = HostsDocument::parse(doc.render({p})).merge({p});
        ASSERT_EQ(merged.size(), 1u) << name;
        EXPECT_TRUE(merged[0].enabled) << name;
        EXPECT_EQ(merged[0].entries, p.entries) << name;
    }
}

TEST(HostsDocument, MergeKeepsEntryIds) {
    // The saved entries test how merge keeps ids. Equal address, names and state reuse a saved id,
    // and the comment read from the file replaces the saved one.
    auto saved = entry("10.0.0.5", {"dev.test"}, true, "old note");
    auto twinA = entry("10.0.0.7", {"x.test"});
    auto twinB = entry("10.0.0.7", {"x.test"});
    auto savedOff = entry("10.0.0.8", {"y.test"}, false);
    auto work = profile("Work", false, {saved, twinA, twinB, savedOff});

    auto doc = HostsDocument::parse(begin("Work") +
                                    "\n10.0.0.5 dev.test # new note\n10.0.0.7 x.test\n"
                                    "10.0.0.7 x.test\n10.0.0.7 x.test\n10.0.0.8 y.test\n" +
                                    end("Work") + "\n");
    // The Work block switches the saved profile on and keeps its id and symbol.
    auto merged = doc.merge({work});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged[0].enabled);
    EXPECT_EQ(merged[0].id, work.id);
    EXPECT_EQ(merged[0].symbol, "star");
    const auto& e = merged[0].entries;
    ASSERT_EQ(e.size(), 5u);
    // Identical lines take the identical saved twins in order. The third copy has no twin left, so
    // it gets a new id.
    EXPECT_EQ(e[0].id, saved.id);
    EXPECT_EQ(e[0].comment, "new note");
    EXPECT_EQ(e[1].id, twinA.id);
    EXPECT_EQ(e[2].id, twinB.id);
    EXPECT_NE(e[3].id, twinA.id);
    EXPECT_NE(e[3].id, twinB.id);
    // savedOff was disabled while its line is enabled, so it does not match and the line gets a
    // new id.
    EXPECT_NE(e[4].id, savedOff.id);  // state differs

    // Without a block, the saved profile comes back switched off with its entries unchanged.
    auto off = HostsDocument::parse("a\n").merge({work});
    ASSERT_EQ(off.size(), 1u);
    EXPECT_FALSE(off[0].enabled);
    EXPECT_EQ(off[0].entries, work.entries);
}

// Two blocks share a name. With a saved Work, only the first block merges into it, and the second
// appears neither in the result nor in the render. With nothing saved, each block becomes its own
// profile.
TEST(HostsDocument, DuplicateBlockNames) {
    auto doc = HostsDocument::parse(begin("Work") + "\n10.0.0.5 a.test\n" + end("Work") + "\n" +
                                    begin("Work") + "\n10.0.0.6 b.test\n" + end("Work") + "\n");
    ASSERT_EQ(doc.blocks.size(), 2u);
    auto withSaved = doc.merge({profile("Work", false)});
    ASSERT_EQ(withSaved.size(), 1u);
    EXPECT_EQ(withSaved[0].entries[0].address, "10.0.0.5");
    EXPECT_EQ(doc.render(withSaved), begin("Work") + "\n10.0.0.5\ta.test\n" + end("Work") + "\n");
    EXPECT_EQ(doc.merge({}).size(), 2u);
}

// Two profiles whose names mark alike ("Work", "Work ") each take back their own block; neither
// takes the other's entries, whichever of them is on.
TEST(HostsDocument, ProfilesWithTheSameMarkerKeepTheirOwnBlocks) {
    // "Work " trims to the marker name "Work", so both profiles write identical begin and end
    // lines.
    auto first = profile("Work", true, {entry("10.0.0.5", {"a.test"})});
    auto second = profile("Work ", true, {entry("10.0.0.6", {"b.test"})});
    // Reused as the base text for each render, which therefore holds only the profile blocks.
    const HostsDocument empty = HostsDocument::parse("");

    // With both on, the two blocks are matched to the profiles in order, each keeping its own
    // entries.
    auto both = HostsDocument::parse(empty.render({first, second})).merge({first, second});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0].enabled);
    EXPECT_TRUE(both[1].enabled);
    EXPECT_EQ(both[0].entries, first.entries);
    EXPECT_EQ(both[1].entries, second.entries);

    // Only the second is on: its block goes back to it; the first stays off with its own entries.
    first.enabled = false;
    auto one = HostsDocument::parse(empty.render({first, second})).merge({first, second});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_FALSE(one[0].enabled);
    EXPECT_EQ(one[0].entries, first.entries);
    EXPECT_TRUE(one[1].enabled);
    EXPECT_EQ(one[1].entries, second.entries);

    // A block added outside the application still switches on a profile that was off.
    second.enabled = false;
    // A block written for a third, unsaved profile named Work goes to the first profile, switching
    // it on with that block's entry. The second stays off.
    auto outside =
        HostsDocument::parse(empty.render({profile("Work", true, {entry("10.0.0.7", {"c.test"})})}))
            .merge({first, second});
    EXPECT_TRUE(outside[0].enabled);
    EXPECT_EQ(outside[0].entries[0].address, "10.0.0.7");
    EXPECT_FALSE(outside[1].enabled);
}

// The defaults text is 213 bytes and nine lines, and it round-trips.
TEST(HostsDocument, DefaultsText) {
    EXPECT_EQ(HostsDefaults::text.size(), 213u);
    auto doc = HostsDocument::parse(HostsDefaults::text);
    EXPECT_EQ(doc.lines.size(), 9u);
    EXPECT_EQ(doc.render({}), HostsDefaults::text);
    auto p = profile("Work", true, {entry("10.0.0.5", {"dev.test"})});
    // An enabled profile is appended after a blank line, as a block ending in a line feed.
    EXPECT_EQ(doc.render({p}), std::string(HostsDefaults::text) + "\n" + begin("Work") +
                                   "\n10.0.0.5\tdev.test\n" + end("Work") + "\n");
    // A text without a final line feed still gets one when a profile is on.
    EXPECT_EQ(HostsDocument::parse("a").render({p}),
              "a\n\n" + begin("Work") + "\n10.0.0.5\tdev.test\n" + end("Work") + "\n");
    // Empty text gets no separator line, only the block.
    EXPECT_EQ(HostsDocument::parse("").render({p}),
              begin("Work") + "\n10.0.0.5\tdev.test\n" + end("Work") + "\n");
}

// update replaces the line whose entry has the edited entry's id and rewrites it tab-separated.
TEST(HostsDocument, EditingLines) {
    auto doc = HostsDocument::parse("# c\n127.0.0.1 localhost\n10.0.0.5 a.test\n");
    ASSERT_EQ(doc.entries().size(), 2u);
    auto edited = doc.entries()[1];
    edited.hostnames.push_back("b.test");
    doc.update(edited);
    EXPECT_EQ(doc.lines[2].entry(), edited);
    EXPECT_EQ(doc.text(), "# c\n127.0.0.1 localhost\n10.0.0.5\ta.test b.test\n");

    // An update whose id no line holds leaves the document equal to before.
    auto before = doc;
    doc.update(entry("10.0.0.9", {"z.test"}));
    EXPECT_EQ(doc, before);

    auto added = entry("10.0.0.9", {"z.test"});
    // append adds a line on every call, even for the same entry, giving 3 + 2 = 5 lines. remove
    // then drops every line with that id.
    doc.append(added);
    doc.append(added);
    EXPECT_EQ(doc.lines.size(), 5u);
    doc.remove(added.id);
    EXPECT_EQ(doc, before);
    doc.remove(edited.id);
    EXPECT_EQ(doc.text(), "# c\n127.0.0.1 localhost\n");
}

// JSON keys come out in sorted order, since nlohmann::json objects are ordered maps, and the id is
// written in uppercase. Unknown keys are ignored, while each listed key, and an entry's comment,
// is required.
TEST(HostsProfileJson, RoundTripAndStrictKeys) {
    auto p = HostsProfile(*Uuid::parse("0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b"), "Work", "hammer", true,
                          {entry("10.0.0.5", {"dev.test"})});
    nlohmann::json json = p;
    EXPECT_EQ(json.dump().substr(0, 22), R"({"enabled":true,"entri)");
    EXPECT_EQ(json["id"], "0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(json.get<HostsProfile>(), p);
    json["unknown"] = "ignored";
    EXPECT_EQ(json.get<HostsProfile>(), p);
    for (const char* key : {"id", "name", "symbol", "enabled", "entries"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<HostsProfile>(), nlohmann::json::exception) << key;
    }
    json["entries"][0].erase("comment");
    EXPECT_THROW(json.get<HostsProfile>(), nlohmann::json::exception);
}

namespace {
// Address space for a text of any size: it reads as zero bytes and takes memory only where written.
class Reserved {
public:
    // Anonymous private mapping with MAP_NORESERVE, so a region of several GiB costs nothing until
    // written. data_ is null on failure, which each test asserts against before use.
    explicit Reserved(std::size_t size) : size_(size) {
        void* p =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        // Read in huge pages where the system has them: a few hundred faults instead of one per 4 KiB.
        if (data_) ::madvise(data_, size_, MADV_HUGEPAGE);
    }
    // Unmaps only a mapping that succeeded.
    ~Reserved() {
        if (data_) ::munmap(data_, size_);
    }
    // Copies are deleted because two owners would each unmap the same region.
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    char* data() const { return data_; }
    // The text: head at its start, tail at its end, zero bytes between.
    std::string_view text(std::string_view head, std::string_view tail) {
        // Only head and tail are written; untouched anonymous pages read as zero, so the middle is
        // NUL bytes.
        std::memcpy(data_, head.data(), head.size());
        std::memcpy(data_ + size_ - tail.size(), tail.data(), tail.size());
        return {data_, size_};
    }

private:
    std::size_t size_;
    char* data_;
};

// Returns the std::length_error message that parse throws, or "read" if parse accepts the text.
// When checkText also throws for the text, its message must match parse's.
std::string refusal(std::string_view text) {
    try {
        HostsDocument::parse(text);
    } catch (const std::length_error& error) {
        std::string parsed = error.what();
        try {
            HostsDocument::checkText(text);
        } catch (const std::length_error& checked) {
            EXPECT_EQ(checked.what(), parsed);
        }
        return parsed;
    }
    return "read";
}
}  // namespace

// A line's length is kept in 29 bits and its place in 32: what does not fit is refused whole,
// before the text is copied, so these tests touch hardly any of the memory they name.
TEST(HostsDocument, TextsTooLargeToHoldAreRefusedNeverCut) {
    // The two messages the cases expect, one for an overlong line and one for an overlong text.
    const std::string longLine = "A line is 512 MB or longer, more than Quillfern can read.";
    const std::string largeText = "The file is 4 GB or larger, more than Quillfern can read.";
    struct Case {
        const char* what;
        std::size_t size;
        std::string_view head, tail;
        std::string refusal;
    };
    // Case one has the 2-byte head plus 2^29 zero bytes before the 21-byte tail's LF, a first line
    // of 2^29 + 2 bytes. Case two has a 20-byte head, then a last line of 2^29 zero bytes with no
    // LF. Case three is 2^32 bytes in all.
    const Case cases[] = {
        {"a first line of 512 MiB", 2 + (std::size_t{1} << 29) + 21, "# ", "\n127.0.0.1 localhost\n",
         longLine},
        {"a last line of 512 MiB", 20 + (std::size_t{1} << 29), "127.0.0.1 localhost\n", "", longLine},
        {"a text of 4 GiB", std::size_t{1} << 32, "127.0.0.1 localhost\n", "\n", largeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case maps its own region and frees it when the iteration ends.
        Reserved memory(c.size);
        ASSERT_TRUE(memory.data());
        EXPECT_EQ(refusal(memory.text(c.head, c.tail)), c.refusal);
    }
}

// The longest line is read whole, with its own place and id (it takes 512 MiB: release builds only).
TEST(HostsDocument, TheLongestLineIsReadWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "takes 512 MiB; run in the release build";
#endif
    const std::string_view tail = "\n127.0.0.1 localhost\n";
    // The 2-byte head plus zero bytes run up to the tail's LF, so the first line is exactly
    // maxSize bytes long.
    Reserved memory(HostsLine::maxSize + tail.size());
    ASSERT_TRUE(memory.data());
    HostsDocument doc = HostsDocument::parse(memory.text("# ", tail));
    ASSERT_EQ(doc.lines.size(), 2u);
    EXPECT_EQ(doc.lines[0].raw().size(), HostsLine::maxSize);
    EXPECT_EQ(doc.lines[0].raw().substr(0, 2), "# ");
    EXPECT_EQ(doc.lines[1].raw(), "127.0.0.1 localhost");
    // Even the longest line gets its own id, distinct from the next line's.
    EXPECT_NE(doc.lines[0].id(), doc.lines[1].id());
    // Only the localhost line is an entry; the long comment line is not.
    EXPECT_EQ(doc.entries().size(), 1u);
}
