/*
 * Checks a URI reference against the generic grammar and splits it without changing any character.
 * splitUri cuts the text in a fixed order: the fragment at the first "#", then the query at the
 * first "?" before it, then a scheme, then an authority after "//". Whatever is left is the path.
 * Each piece is checked by the character-class helpers as it is cut off, and the first failure
 * returns nullopt. UriParts::text joins the pieces back with their delimiters, and asciiLower
 * folds only A to Z.
 */
#include "StrictUri.hpp"

namespace loomstead {

namespace {
bool isAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isHex(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isUnreserved(QChar c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
bool isSubDelim(QChar c) {
    switch (c.unicode()) {
        case u'!':
        case u'$':
        case u'&':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u';':
        case u'=':
            return true;
        default:
            return false;
    }
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a well-formed "%XX".
bool allowedRun(QStringView s, QStringView extra) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'%') {
            // i + 2 >= size means fewer than two characters follow the "%". For "a%2", i is 1 and
            // the size is 3, so the run fails, and "%zz" fails on the hex test. A good escape such
            // as "a%2Fb" advances i past both digits. An empty run passes.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

// Only an ASCII letter may start a scheme, so "h2+x" passes while "2h" and an empty scheme fail.
bool validScheme(QStringView s) {
    if (s.isEmpty() || !isAlpha(s[0])) return false;
    for (QChar c : s) {
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    }
    return true;
}

bool validIpLiteral(QStringView s) {
    // "[" ( IPv6address / IPvFuture ) "]"; the address itself is checked only for its alphabet.
    if (s.size() < 3 || s.front() != u'[' || s.back() != u']') return false;
    const QStringView inner = s.mid(1, s.size() - 2);
    // IPvFuture needs "v", at least one hex digit, a ".", then at least one more character. For
    // "[v1.x]" the inner text is "v1.x" with the dot at 2, so it passes. "[v.x]" has its dot at 1
    // and fails.
    if (inner.front() == u'v' || inner.front() == u'V') {
        const qsizetype dot = inner.indexOf(u'.');
        if (dot < 2 || dot + 1 >= inner.size()) return false;
        for (QChar c : inner.mid(1, dot - 1)) {
            if (!isHex(c)) return false;
        }
        for (QChar c : inner.mid(dot + 1)) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != u':') return false;
        }
        return true;
    }
    for (QChar c : inner) {
        if (!isHex(c) && c != u':' && c != u'.') return false;
    }
    return inner.contains(u':');
}

bool validPath(QStringView s) {
    return allowedRun(s, u":@/");
}
}  // namespace

// Adds 32 to A to Z only, so 0x41 becomes 0x61. Every other character stays as it is, including
// non-ASCII letters.
QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    }
    return out;
}

// Each delimiter is written exactly when its part is present, which is how splitUri records the
// parts, so parts from splitUri join back into the text they came from. userInfo and port are
// written only together with a host.
QString UriParts::text() const {
    QString out;
    if (scheme) out += *scheme + u':';
    if (host) {
        out += u"//";
        if (userInfo) out += *userInfo + u'@';
        out += *host;
        if (port) out += u':' + *port;
    }
    out += path;
    if (query) out += u'?' + *query;
    if (fragment) out += u'#' + *fragment;
    return out;
}

std::optional<UriParts> splitUri(const QString& text) {
    UriParts parts;
    QStringView rest(text);

    // The fragment is cut first so that a "?" inside it stays in it: "a#b?c" gives fragment "b?c"
    // and no query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        const QStringView fragment = rest.mid(hash + 1);
        if (!allowedRun(fragment, u":@/?")) return std::nullopt;
        parts.fragment = fragment.toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        const QStringView query = rest.mid(question + 1);
        if (!allowedRun(query, u":@/?")) return std::nullopt;
        parts.query = query.toString();
        rest = rest.left(question);
    }

    // A scheme is what comes before the first ":" when no "/" comes earlier.
    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    // A "/" before the first ":" makes the text relative: "./a:b" has its slash at 1 and its colon
    // at 3, so it has no scheme and its path keeps the colon. "mailto:x" gets the scheme "mailto".
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        const QStringView scheme = rest.left(colon);
        if (!validScheme(scheme)) return std::nullopt;
        parts.scheme = scheme.toString();
        rest = rest.mid(colon + 1);
    }

    // The authority runs from after "//" to the next "/", or to the end, so "//h:80/p" gives
    // authority "h:80" and path "/p".
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        const qsizetype pathStart = rest.indexOf(u'/');
        QStringView authority = pathStart >= 0 ? rest.left(pathStart) : rest;
        rest = pathStart >= 0 ? rest.mid(pathStart) : QStringView();

        if (const qsizetype at = authority.indexOf(u'@'); at >= 0) {
            const QStringView userInfo = authority.left(at);
            if (!allowedRun(userInfo, u":")) return std::nullopt;  // a second "@" fails here
            parts.userInfo = userInfo.toString();
            authority = authority.mid(at + 1);
        }
        QStringView host = authority;
        // A bracketed host ends at the first "]", and whatever follows it must be empty or a port.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0) return std::nullopt;
            host = authority.left(close + 1);
            if (!validIpLiteral(host)) return std::nullopt;
            authority = authority.mid(close + 1);
        } else {
            const qsizetype portColon = authority.indexOf(u':');
            // A registered name ends at the first ":", so "h:80" gives host "h". mid(host.size())
            // keeps the colon for the port check below.
            host = portColon >= 0 ? authority.left(portColon) : authority;
            if (!allowedRun(host, u"")) return std::nullopt;
            authority = authority.mid(host.size());
        }
        // The port is digits only and may be empty: "h:" stores the port as an empty string, which
        // text() writes back as ":".
        if (!authority.isEmpty()) {
            if (authority.front() != u':') return std::nullopt;
            const QStringView port = authority.mid(1);
            for (QChar c : port) {
                if (!isDigit(c)) return std::nullopt;
            }
            parts.port = port.toString();
        }
        parts.host = host.toString();
        // After an authority the path is empty or begins with "/".
    } else if (!parts.scheme) {
        // A relative path may not have a ":" in its first segment.
        const qsizetype firstSlash = rest.indexOf(u'/');
        if (rest.left(firstSlash < 0 ? rest.size() : firstSlash).contains(u':')) return std::nullopt;
    }
    // Every kind of path takes the same alphabet, the path characters plus "/".
    if (!validPath(rest)) return std::nullopt;
    parts.path = rest.toString();
    return parts;
}

}  // namespace loomstead
