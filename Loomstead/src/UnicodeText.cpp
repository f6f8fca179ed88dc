/*
 * Counts and cuts text by user-perceived characters with ICU's character break iterator, and wraps
 * ICU's general-category and White_Space tests. Both counting functions walk the break positions
 * through forEachCharacterEnd. That walk skips ICU for pure ASCII and counts one character per
 * code unit if the iterator cannot be opened.
 */
#include "UnicodeText.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace loomstead::unicode {

namespace {
bool isPlainAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80) return false;
    }
    return true;
}

// Calls f(end) with the end offset of each character in turn; stops when f returns false.
template <typename F>
void forEachCharacterEnd(QStringView text, F&& f) {
    // In ASCII the only cluster longer than one unit is CR LF, so "a\r\nb" yields the ends 1, 3
    // and 4, which makes three characters.
    if (isPlainAscii(text)) {
        // A carriage return directly followed by a line feed is one character.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (!f(i + 1)) return;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()),
                  static_cast<int32_t>(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) {
        // Without break data every code unit counts, which only ever over-counts.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!f(i + 1)) return;
        }
        return;
    }
    // ubrk_first puts the iterator at offset 0, so the first ubrk_next gives the end of the first
    // character rather than 0.
    ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; end = ubrk_next(it.get())) {
        if (!f(static_cast<qsizetype>(end))) return;
    }
}
}  // namespace

qsizetype characterCount(QStringView text) {
    qsizetype count = 0;
    forEachCharacterEnd(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString firstCharacters(QStringView text, qsizetype n) {
    if (n <= 0) return {};
    qsizetype taken = 0;
    // cut starts at the whole length, so asking for more characters than the text has returns all
    // of it. For "e" plus a combining acute and then "x", an n of 1 stops at end 2 and returns
    // both code units of the first character.
    qsizetype cut = text.size();
    forEachCharacterEnd(text, [&](qsizetype end) {
        if (++taken == n) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.left(cut).toString();
}

bool isSpaceSeparator(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isUnsafe(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return true;
        default:
            return false;
    }
}

bool hasWhiteSpaceProperty(char32_t scalar) {
    // White_Space is wider than the Zs test above; a tab, for example, is Cc and not Zs, but it
    // has this property.
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

}  // namespace loomstead::unicode
