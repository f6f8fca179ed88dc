/*
 * Text helpers for UTF-8 that treat a grapheme cluster, a user-perceived character, as the unit:
 * searches, splits, prefix checks and trims only match or cut where the cut falls on a cluster
 * boundary. A byte that does not start valid UTF-8 counts as one U+FFFD throughout. Pure ASCII and
 * the common simple cases are settled by hand; the rest go to ICU for grapheme breaks, lowercasing
 * and NFC. One ICU break iterator per thread is reused, pointed at each text in turn.
 */
#include "quillfern/Text.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>

#include "quillfern/Utf8.hpp"

namespace quillfern::Text {

namespace {

constexpr char32_t replacement = 0xFFFD;

// A decoded code point and the number of bytes it used.
struct Scalar {
    char32_t value;
    std::size_t length;
};

// The scalar starting at pos; a byte that does not start valid UTF-8 is one U+FFFD.
Scalar decodeForward(std::string_view text, std::size_t pos) {
    // Needs pos < size.
    auto p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    std::size_t left = text.size() - pos;
    unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    std::size_t length;
    char32_t value, min;
    if ((c & 0xE0) == 0xC0) {
        length = 2, min = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, min = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, value = c & 0x07;
    } else {
        return {replacement, 1};
    }
    if (left < length) return {replacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {replacement, 1};
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are rejected; for example C0 80 decodes
    // to 0, below its minimum 0x80, so it becomes U+FFFD of length 1.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {replacement, 1};
    return {value, length};
}

// The scalar ending at pos (pos > 0).
Scalar decodeBackward(std::string_view text, std::size_t pos) {
    // Walks back over continuation bytes to a lead byte and accepts it only if its scalar ends
    // exactly at pos. Example: "é" as C3 A9 with pos 2 decodes C3 forward to length 2 and returns
    // é; a stray A9 returns U+FFFD of length 1.
    auto last = static_cast<unsigned char>(text[pos - 1]);
    if (last < 0x80) return {last, 1};
    for (std::size_t back = 2; back <= 4 && back <= pos; ++back) {
        auto c = static_cast<unsigned char>(text[pos - back]);
        if ((c & 0xC0) == 0x80) continue;
        Scalar s = decodeForward(text, pos - back);
        if (s.length == back) return s;
        break;
    }
    return {replacement, 1};
}

// Whether pos lies inside one valid multi-byte scalar.
bool insideScalar(std::string_view text, std::size_t pos) {
    // Reads text[pos], so pos must index a byte. A continuation byte is inside a scalar only if
    // the lead byte before it starts a valid scalar that reaches past pos.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return false;
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
        auto c = static_cast<unsigned char>(text[pos - back]);
        if ((c & 0xC0) == 0x80) continue;
        Scalar s = decodeForward(text, pos - back);
        return s.length > back;
    }
    return false;
}

// ASCII is classified without calling ICU; 0x00 to 0x1F (except CR and LF) and 0x7F are controls.
int breakClass(char32_t c) {
    if (c < 0x80) {
        if (c == '\r') return U_GCB_CR;
        if (c == '\n') return U_GCB_LF;
        if (c < 0x20 || c == 0x7F) return U_GCB_CONTROL;
        return U_GCB_OTHER;
    }
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// A scalar that no multi-scalar grapheme rule treats specially on its own side (no Hangul,
// regional indicator, pictographic or Indic-conjunct role), so the local rules below decide.
bool isSimple(char32_t c) {
    // U+FFFD counts as simple, so invalid bytes are split by the local rules.
    return c < 0x80 || c == replacement || isSpacing(c);
}

// Keeps CR LF together, breaks on both sides of other controls, CR and LF, never breaks before an
// extending mark, ZWJ or spacing mark or after a prepend, and breaks everywhere else. Example: "e"
// followed by U+0301 (an extending mark) gives no boundary.
bool localBoundary(char32_t a, char32_t b) {
    if (a == '\r' && b == '\n') return false;
    int ga = breakClass(a), gb = breakClass(b);
    if (ga == U_GCB_CONTROL || ga == U_GCB_CR || ga == U_GCB_LF) return true;
    if (gb == U_GCB_CONTROL || gb == U_GCB_CR || gb == U_GCB_LF) return true;
    if (gb == U_GCB_EXTEND || gb == U_GCB_ZWJ || gb == U_GCB_SPACING_MARK) return false;
    if (ga == U_GCB_PREPEND) return false;
    return true;
}

// One character break iterator per thread, pointed at each text in turn.
struct CharacterBreaks {
    // Stays null if ICU could not open the iterator; point() then fails and callers fall back.
    UBreakIterator* iterator = nullptr;
    UText text = UTEXT_INITIALIZER;

    CharacterBreaks() {
        UErrorCode status = U_ZERO_ERROR;
        iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) iterator = nullptr;
    }
    ~CharacterBreaks() {
        if (iterator) ubrk_close(iterator);
        utext_close(&text);
    }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // The UText reads the caller's bytes in place, so positions are byte offsets into s and s must
    // stay alive while the iterator is used. Fails on empty text or on any ICU error.
    bool point(std::string_view s) {
        if (!iterator || s.empty()) return false;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text, s.data(), static_cast<int64_t>(s.size()), &status);
        if (U_FAILURE(status)) return false;
        ubrk_setUText(iterator, &text, &status);
        return U_SUCCESS(status);
    }
};

CharacterBreaks& breaks() {
    // Per thread, because the iterator holds its current text and position.
    thread_local CharacterBreaks instance;
    return instance;
}

template <typename Predicate>
std::string_view trimWith(std::string_view text, Predicate trims) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Scalar s = decodeForward(text, begin);
        if (!trims(s.value) || !isBoundary(text, begin + s.length)) break;
        begin += s.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        Scalar s = decodeBackward(text, end);
        if (!trims(s.value) || !isBoundary(text, end - s.length)) break;
        end -= s.length;
    }
    return text.substr(begin, end - begin);
}

// UTF-16 never needs more code units than UTF-8 has bytes; the extra unit leaves room for ICU's
// terminator. Invalid bytes become U+FFFD; on failure the result is empty.
std::u16string toUtf16(std::string_view text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), replacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string toUtf8(const std::u16string& text) {
    // Each UTF-16 unit takes at most 3 UTF-8 bytes (a surrogate pair takes 4 for 2 units), plus
    // one for the terminator.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

namespace detail {

// Never splits a scalar. When either side is simple, the local rules decide without ICU; otherwise
// the thread's iterator is pointed at the whole text and asked about this byte offset. Without a
// working iterator every position counts as a boundary.
bool isBoundarySlow(std::string_view text, std::size_t pos) {
    if (insideScalar(text, pos)) return false;
    Scalar a = decodeBackward(text, pos);
    Scalar b = decodeForward(text, pos);
    if (isSimple(a.value) || isSimple(b.value)) return localBoundary(a.value, b.value);
    auto& iterator = breaks();
    if (!iterator.point(text)) return true;
    return ubrk_isBoundary(iterator.iterator, static_cast<int32_t>(pos)) != 0;
}

}  // namespace detail

// Tab, space and every Unicode space separator from U+00A0 up; line feed and other controls are
// not spacing.
bool isSpacing(char32_t c) {
    if (c == '\t' || c == ' ') return true;
    if (c < 0xA0) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text) {
    return trimWith(text, isSpacing);
}

// Unlike trimmed(), strips CR but no non-ASCII spaces.
std::string_view trimmedForWriteCheck(std::string_view text) {
    return trimWith(text, [](char32_t c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The match must end on a boundary, so "e" is not a prefix of "e" followed by U+0301.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix && isBoundary(text, prefix.size());
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix &&
           isBoundary(text, text.size() - suffix.size());
}

// memchr finds candidate bytes fast; one is accepted only when it forms a character of its own.
// Example: in "\r\n", '\r' is skipped because CR LF is one cluster.
std::size_t find(std::string_view text, char c, std::size_t from) {
    while (from < text.size()) {
        auto hit = static_cast<const char*>(std::memchr(text.data() + from, c, text.size() - from));
        if (!hit) break;
        std::size_t at = static_cast<std::size_t>(hit - text.data());
        if (isBoundary(text, at) && isBoundary(text, at + 1)) return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

bool contains(std::string_view text, char c) {
    return find(text, c) != std::string_view::npos;
}

// Separators are single bytes and count only as characters of their own. Example: "a,,b" split at
// "," gives "a","b", or "a","","b" with keepEmpty; with keepEmpty an empty text gives one empty
// piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separators, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) == std::string_view::npos) continue;
        if (!isBoundary(text, i) || !isBoundary(text, i + 1)) continue;
        if (keepEmpty || i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (keepEmpty || text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

// Checks 8 bytes at a time; memcpy avoids an unaligned read, and any set high bit means a
// non-ASCII byte.
bool isAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// In ASCII each byte is one character except that CR LF counts once: "a\r\nb" gives 4 - 1 = 3.
// Without ICU, scalars are counted instead, each invalid byte as one.
std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t pairs = 0;
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == '\n' && text[i - 1] == '\r') ++pairs;
        return text.size() - pairs;
    }
    auto& iterator = breaks();
    if (!iterator.point(text)) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size(); i += decodeForward(text, i).length) ++count;
        return count;
    }
    std::size_t count = 0;
    ubrk_first(iterator.iterator);
    while (ubrk_next(iterator.iterator) != UBRK_DONE) ++count;
    return count;
}

// Returns the whole text if it has fewer than count characters. Without ICU it cuts at count
// bytes, not characters.
std::string_view prefix(std::string_view text, std::size_t count) {
    if (isAscii(text)) {
        std::size_t i = 0;
        for (std::size_t n = 0; n < count && i < text.size(); ++n)
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        return text.substr(0, i);
    }
    auto& iterator = breaks();
    if (!iterator.point(text)) return text.substr(0, std::min(count, text.size()));
    int32_t at = ubrk_first(iterator.iterator);
    for (std::size_t n = 0; n < count; ++n) {
        int32_t next = ubrk_next(iterator.iterator);
        if (next == UBRK_DONE) return text;
        at = next;
    }
    return text.substr(0, static_cast<std::size_t>(at));
}

// Lowercasing can lengthen text, hence the larger buffer; uses ICU's root locale. On an ICU
// failure it returns the input with bad bytes replaced.
std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::u16string wide = toUtf16(text);
    std::u16string lower(wide.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                  static_cast<int32_t>(wide.size()), "", &status);
    if (U_FAILURE(status)) return validUtf8(text);
    lower.resize(static_cast<std::size_t>(length));
    return toUtf8(lower);
}

// Valid text whose scalars are all below U+0300, apart from U+201C and U+201D, is returned
// unchanged without ICU. Other text goes through NFC, invalid bytes becoming U+FFFD; on an ICU
// failure the input comes back with bad bytes replaced.
std::string composed(std::string_view text) {
    bool simple = isValidUtf8(text);
    for (std::size_t i = 0; simple && i < text.size();) {
        Scalar s = decodeForward(text, i);
        if (s.value >= 0x300 && s.value != 0x201C && s.value != 0x201D) simple = false;
        i += s.length;
    }
    if (simple) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return validUtf8(text);
    std::u16string wide = toUtf16(text);
    std::u16string out(wide.size() * 3 + 1, u'\0');
    int32_t length = unorm2_normalize(nfc, wide.data(), static_cast<int32_t>(wide.size()), out.data(),
                                      static_cast<int32_t>(out.size()), &status);
    if (U_FAILURE(status)) return validUtf8(text);
    out.resize(static_cast<std::size_t>(length));
    return toUtf8(out);
}

// A real U+FFFD in the input decodes with length 3 and is copied; only length-1 replacements mark
// bad bytes, and each becomes the three-byte encoding of U+FFFD.
std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        Scalar s = decodeForward(text, i);
        if (s.value == replacement && s.length == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, s.length));
        i += s.length;
    }
    return out;
}

}  // namespace quillfern::Text
