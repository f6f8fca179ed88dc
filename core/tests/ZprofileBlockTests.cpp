/*
 * Tests ZprofileBlock, which keeps a block of lines between a start marker line and an end marker
 * line inside .zprofile text. apply(body, text) inserts or replaces the block, or removes it when
 * the body is empty, keeping all text outside it. lines(text) reads the body back, or nullopt when
 * there is no block. A missing, doubled or misordered marker makes both throw Problem rather than
 * guess. find and splitLines work on the text split at "\n".
 */
#include <gtest/gtest.h>

#include "quillfern/ZprofileBlock.hpp"

using namespace quillfern;

namespace {
const std::string S(ZprofileBlock::startMarker);
const std::string E(ZprofileBlock::endMarker);
const std::vector<std::string> body = {"export L='1'"};
// The rendered block for `body`, without a trailing newline.
const std::string block = S + "\nexport L='1'\n" + E;
}  // namespace

TEST(ZprofileBlock, InsertingIntoATextWithoutABlock) {
    struct Case {
        std::string text;
        std::string result;
    };
    // The block is appended with its own trailing "\n" and set off by one empty line. A last line
    // without "\n" first gets one, and an existing blank line is not reused: "export A=1\n\n"
    // gains a third newline. Empty text gets the block alone.
    const std::vector<Case> cases = {
        {"", block + "\n"},
        {"export A=1", "export A=1\n\n" + block + "\n"},
        {"export A=1\n", "export A=1\n\n" + block + "\n"},
        {"export A=1\n\n", "export A=1\n\n\n" + block + "\n"},
        {"\n", "\n\n" + block + "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZprofileBlock::apply(body, c.text), c.result) << c.text;
        EXPECT_EQ(ZprofileBlock::lines(c.result), body);
    }
}

TEST(ZprofileBlock, ReplacingKeepsEverythingOutsideTheBlock) {
    const std::string before = "# mine\r\nexport A=1\n\n";
    // A start line that differs from S after its first 27 characters is still taken as the start
    // marker and is written back as S. The CRLF line before it is kept as it was.
    const std::string edited = S.substr(0, 27) + " (edited by hand)";
    const std::string text = before + edited + "\nexport OLD=1\nexport OLD2=2\n" + E + "\nalias x=y";
    const std::vector<std::string> two = {"export N='1'", "export M='2'"};
    const std::string out = ZprofileBlock::apply(two, text);
    EXPECT_EQ(out, before + S + "\nexport N='1'\nexport M='2'\n" + E + "\nalias x=y");
    // Same body again: unchanged.
    EXPECT_EQ(ZprofileBlock::apply(two, out), out);
    EXPECT_EQ(ZprofileBlock::lines(out), two);

    // Adjacent markers have an empty body.
    EXPECT_EQ(ZprofileBlock::lines("x\n" + S + "\n" + E + "\n"), std::vector<std::string>{});
    EXPECT_EQ(ZprofileBlock::lines("export A=1\n"), std::nullopt);
}

TEST(ZprofileBlock, RemovingTakesTheSeparatingEmptyLineAlong) {
    EXPECT_EQ(ZprofileBlock::apply({}, "export A=1\n\n" + block + "\n"), "export A=1\n");
    // With the block first, only its lines go, so the empty line after it stays.
    EXPECT_EQ(ZprofileBlock::apply({}, block + "\n\nexport A=1"), "\nexport A=1");
    EXPECT_EQ(ZprofileBlock::apply({}, block), "");
    EXPECT_EQ(ZprofileBlock::apply({}, "a\n" + block + "\nb\n"), "a\nb\n");
    // Insert then remove gives the user's text back.
    for (const std::string text : {"", "export A=1\n", "a\n\n", "a\r\n"}) {
        EXPECT_EQ(ZprofileBlock::apply({}, ZprofileBlock::apply(body, text)), text) << text;
    }
    // No block, empty body: the text as it is.
    EXPECT_EQ(ZprofileBlock::apply({}, "export A=1"), "export A=1");
    EXPECT_EQ(ZprofileBlock::apply({}, ""), "");
}

TEST(ZprofileBlock, DamagedMarkersChangeNothing) {
    // Two starts, two start-like lines, a start without an end, an end without a start, an end
    // before a start, two ends, and an end line with a trailing space. Each makes apply with
    // either body and lines throw.
    const std::vector<std::string> damaged = {
        S + "\n" + S + "\n" + E, "# >>> Quillfern environment\n# >>> Quillfern environment, again\n",
        S + "\nexport A=1\n",    "export A=1\n" + E + "\n",
        E + "\n" + S + "\n",     S + "\n" + E + "\n" + E + "\n",
        S + "\n" + E + " \n",  // an end marker with a trailing space is no end line
    };
    for (const auto& text : damaged) {
        EXPECT_THROW(ZprofileBlock::apply(body, text), ZprofileBlock::Problem) << text;
        EXPECT_THROW(ZprofileBlock::apply({}, text), ZprofileBlock::Problem) << text;
        EXPECT_THROW(ZprofileBlock::lines(text), ZprofileBlock::Problem) << text;
    }
    try {
        ZprofileBlock::lines(damaged[0]);
    } catch (const ZprofileBlock::Problem& problem) {
        EXPECT_EQ(
            problem.errorDescription(),
            "Quillfern's block in ~/.zprofile is damaged (a marker is missing or doubled). Fix the marker "
            "lines by hand, then try again.");
        // Problem compares equal to a default-constructed one, so every damaged case yields the
        // same error.
        EXPECT_EQ(problem, ZprofileBlock::Problem());
    }
}

TEST(ZprofileBlock, FindReportsLineIndices) {
    // find returns the indices of the start and end lines. splitLines keeps the empty piece after
    // a final "\n", and "" gives one empty line.
    EXPECT_EQ(ZprofileBlock::find({"a", S, "x", E, ""}), (std::pair<std::size_t, std::size_t>{1, 3}));
    EXPECT_EQ(ZprofileBlock::find({"a", "b"}), std::nullopt);
    EXPECT_EQ(ZprofileBlock::splitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(ZprofileBlock::splitLines(""), (std::vector<std::string>{""}));
}
