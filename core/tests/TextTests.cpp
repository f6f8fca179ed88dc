/*
 * Tests the UTF-8 helpers in Text, which work on grapheme clusters (user-perceived characters)
 * rather than bytes, and the text forms of Uuid. trimmed drops only Unicode space separators and
 * tabs, never line ends. Counting, prefixing and matching step by cluster, and invalid bytes pass
 * through as ordinary characters.
 */
#include <gtest/gtest.h>

#include "quillfern/Text.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;

TEST(Text, TrimsTabAndSpaceSeparatorsButNeverLineEnds) {
    EXPECT_EQ(Text::trimmed(" \t\u00A0\u2003a b\u3000\u202F "), "a b");
    EXPECT_EQ(Text::trimmed("\r a \n"), "\r a \n");
    EXPECT_EQ(Text::trimmed(" \u0301a"), " \u0301a");  // space + combining mark is one character
    EXPECT_EQ(Text::trimmed("\u200B a"), "\u200B a");  // ZERO WIDTH SPACE is not Zs
    EXPECT_EQ(Text::trimmed("   "), "");
    // The write-check form strips ASCII space, tab and CR from both ends but keeps the no-break
    // space, unlike trimmed.
    EXPECT_EQ(Text::trimmedForWriteCheck(" \t\r a \u00A0\r\t"), "a \u00A0");
}

TEST(Text, CharactersAreGraphemeClusters) {
    EXPECT_EQ(Text::characterCount("abc"), 3u);
    // "\r\n" is a single cluster, so a, \r\n and b count 3. e plus a combining accent is one
    // cluster, and two regional indicators form one flag, giving 2.
    EXPECT_EQ(Text::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(Text::characterCount("e\u0301\U0001F1E9\U0001F1EA"), 2u);
    EXPECT_EQ(Text::characterCount(""), 0u);
    EXPECT_EQ(Text::prefix("a\r\nbc", 2), "a\r\n");
    EXPECT_EQ(Text::prefix("e\u0301xyz", 2), "e\u0301x");
    EXPECT_EQ(Text::prefix("ab", 5), "ab");
    EXPECT_TRUE(Text::startsWith("#a", "#"));
    EXPECT_FALSE(Text::startsWith("#\u20E3", "#"));  // keycap: one character
    EXPECT_FALSE(Text::endsWith("a\r\n", "\n"));
    EXPECT_TRUE(Text::endsWith("a\n", "\n"));
    EXPECT_EQ(Text::find("a#\u0301#", '#'), 4u);
}

TEST(Text, InvalidBytesAreOrdinaryCharacters) {
    std::string bad = "\xFF \xC3";
    EXPECT_EQ(Text::trimmed(bad), bad);
    EXPECT_EQ(Text::split("a\xFF b", " ", false).size(), 2u);
    // Each invalid byte becomes one U+FFFD, while text that is already valid, including an
    // existing U+FFFD, comes back unchanged.
    EXPECT_EQ(Text::validUtf8(bad), "\uFFFD \uFFFD");
    EXPECT_EQ(Text::validUtf8("ok \uFFFD"), "ok \uFFFD");
    EXPECT_NO_THROW(Text::characterCount(bad));
    EXPECT_NO_THROW(Text::prefix(bad, 1));
}

TEST(Text, LowerCasingAndComposition) {
    EXPECT_EQ(Text::lowercased("LocalHOST"), "localhost");
    EXPECT_EQ(Text::lowercased("\u00C9COLE"), "\u00E9cole");
    EXPECT_EQ(Text::composed("e\u0301"), "\u00E9");
    EXPECT_EQ(Text::composed("\u201Cx\u201D"), "\u201Cx\u201D");
}

TEST(Uuid, TextFormsAndRandomVersion) {
    auto id = Uuid::parse("0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    ASSERT_TRUE(id);
    // Parsing accepts lowercase hex, and string() always prints uppercase.
    EXPECT_EQ(id->string(), "0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
    for (std::string_view bad :
         {"", "0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5", "0f8e6c1a-2b3d-4e5f-8a9b_0c1d2e3f4a5b",
          "0g8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    auto a = Uuid::random(), b = Uuid::random();
    EXPECT_NE(a, b);
    // Index 14 is the first character of the third group (8 + 1 + 4 + 1), which holds the version
    // digit.
    EXPECT_EQ(a.string()[14], '4');
    EXPECT_EQ(canonicalUuid(a.string()), a.string());
}
