#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text in the core is UTF-8 held in std::string. A "character" here is a user-perceived
// character (an extended grapheme cluster), so carriage return + line feed is one character and
// a space followed by a combining mark is not a space. Bytes that are not valid UTF-8 count as
// one character each and are never spacing or separators, so such text passes through unchanged.
// Pure ASCII text takes fast paths that never reach ICU.
namespace quillfern::Text {

namespace detail {
bool isBoundarySlow(std::string_view text, std::size_t pos);
}

// Whether a character boundary lies at byte offset pos (which must start a scalar or be the end).
inline bool isBoundary(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos >= text.size()) return true;
    auto a = static_cast<unsigned char>(text[pos - 1]);
    auto b = static_cast<unsigned char>(text[pos]);
    if ((a | b) < 0x80) return !(a == '\r' && b == '\n');
    return detail::isBoundarySlow(text, pos);
}

// TAB or a space separator (Unicode general category Zs).
bool isSpacing(char32_t c);

// The text with its spacing characters removed at both ends (never carriage returns or line feeds).
std::string_view trimmed(std::string_view text);

// The text with SPACE, TAB and carriage return removed at both ends (the write-safety check's rule).
std::string_view trimmedForWriteCheck(std::string_view text);

// Whether the text begins (ends) with the given characters, compared as whole characters.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// Byte offset of the first occurrence, from `from` on, of the ASCII character c standing as a
// whole character; npos when there is none.
std::size_t find(std::string_view text, char c, std::size_t from = 0);
bool contains(std::string_view text, char c);

// The text split at every whole-character occurrence of any of the ASCII separator bytes.
std::vector<std::string_view> split(std::string_view text, std::string_view separators, bool keepEmpty);

// Number of characters.
std::size_t characterCount(std::string_view text);

// The first `count` characters (the whole text when it has fewer).
std::string_view prefix(std::string_view text, std::size_t count);

// Unicode default lower-casing.
std::string lowercased(std::string_view text);

// Canonically composed form (NFC).
std::string composed(std::string_view text);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, for texts that
// leave the core as messages or JSON.
std::string validUtf8(std::string_view text);

bool isAscii(std::string_view text);

}  // namespace quillfern::Text
