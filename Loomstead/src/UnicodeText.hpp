#pragma once

#include <QString>
#include <QStringView>

namespace loomstead::unicode {

// Calls f(scalar) for each scalar of the text; a lone surrogate stands for itself.
template <typename F>
void forEachScalar(QStringView text, F&& f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            f(static_cast<char32_t>(QChar::surrogateToUcs4(c, text[i + 1].unicode())));
            ++i;
        } else {
            f(static_cast<char32_t>(c));
        }
    }
}

// Whether every scalar satisfies the predicate (true for the empty text).
template <typename P>
bool allScalars(QStringView text, P&& p) {
    bool ok = true;
    forEachScalar(text, [&](char32_t s) { ok = ok && p(s); });
    return ok;
}

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(QStringView text);
// The first n user-perceived characters.
QString firstCharacters(QStringView text, qsizetype n);

// Unicode general category tests.
bool isSpaceSeparator(char32_t scalar);  // Zs
bool isUnsafe(char32_t scalar);          // Zl, Zp, Cc, Cf, Cs, Co, Cn
bool hasWhiteSpaceProperty(char32_t scalar);

}  // namespace loomstead::unicode
