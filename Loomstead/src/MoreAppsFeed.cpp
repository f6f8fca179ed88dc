/*
 * Builds catalogue entries and whole feeds, writes a feed back to JSON, and reads and checks feed
 * bytes from any source. decode first refuses oversized input, then pre-scans the bytes for what
 * the Qt parser would let through, parses with QJsonDocument and reads each entry through small
 * required/optional helpers; any shape fault there becomes a notJSON error. validate then enforces
 * schema, entry count and per-field rules, throwing the first MoreAppsError it meets. The link
 * rule isAllowedURL is shared by validate and linkURL, so an entry built in code is still checked
 * before a link is made from it.
 */
#include "loomstead/MoreAppsFeed.hpp"

#include "StrictUri.hpp"
#include "UnicodeText.hpp"
#include "loomstead/MoreAppsSettings.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace loomstead {

using unicode::allScalars;
using unicode::characterCount;

MoreAppsEntry::Localized::Localized(std::optional<QString> name, std::optional<QString> detail)
    : name(std::move(name)), detail(std::move(detail)) {}

MoreAppsEntry::MoreAppsEntry(QString id, QString name, QString detail, QString symbol, QString tint,
                             QString url, std::optional<QString> bundleId,
                             std::optional<QMap<QString, Localized>> localized)
    : id(std::move(id)),
      name(std::move(name)),
      detail(std::move(detail)),
      symbol(std::move(symbol)),
      tint(std::move(tint)),
      url(std::move(url)),
      bundleId(std::move(bundleId)),
      localized(std::move(localized)) {}

namespace {
// Nothing when splitUri refuses the text or finds no host; otherwise the host in ASCII lower case,
// so host comparisons ignore letter case.
std::optional<QString> lowerHost(const QString& url) {
    const auto parts = splitUri(url);
    if (!parts || !parts->host) return std::nullopt;
    return asciiLower(*parts->host);
}

// Built once on first call and shared by every caller.
const QString& maker() {
    static const QString host = QString::fromLatin1(makerSiteHost);
    return host;
}
const QString& wwwMaker() {
    static const QString host = QStringLiteral("www.") + maker();
    return host;
}
}  // namespace

// Exact match on the lowered host only, so a subdomain of appStoreHost does not count as an App
// Store link.
bool MoreAppsEntry::isAppStoreLink() const {
    const auto host = lowerHost(url);
    return host && *host == QLatin1String(appStoreHost);
}

bool MoreAppsEntry::isMakerSiteLink() const {
    const auto host = lowerHost(url);
    return host && (*host == maker() || *host == wwwMaker());
}

// Falls back to the English name when there is no map, the language is absent, or that language
// gives only a detail; e.g. localized {"es": detail only} makes localizedName("es") return the
// English name.
QString MoreAppsEntry::localizedName(const QString& language) const {
    if (localized) {
        const auto it = localized->constFind(language);
        if (it != localized->constEnd() && it->name) return *it->name;
    }
    return name;
}

// Same fallback as localizedName, field by field, so a language may override the name alone.
QString MoreAppsEntry::localizedDetail(const QString& language) const {
    if (localized) {
        const auto it = localized->constFind(language);
        if (it != localized->constEnd() && it->detail) return *it->detail;
    }
    return detail;
}

std::optional<QUrl> MoreAppsEntry::linkURL(const QString& utmSource) const {
    // Only a link that passes the rule is ever opened, whoever built the entry.
    if (!MoreAppsValidator::isAllowedURL(url)) return std::nullopt;
    auto parts = splitUri(url);
    if (!parts) return std::nullopt;
    if (isMakerSiteLink() && MoreAppsValidator::isIdentifier(utmSource)) {
        parts->query = QStringLiteral("utm_source=") + utmSource +
                       QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps");
    }
    // StrictMode makes QUrl refuse encodings it would otherwise repair. The host check then
    // refuses any url whose host QUrl reads differently from the lowered host the rule approved.
    QUrl link = QUrl::fromEncoded(parts->text().toLatin1(), QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QLatin1String("https") || link.host() != asciiLower(*parts->host))
        return std::nullopt;
    return link;
}

MoreAppsFeed::MoreAppsFeed(qint64 schema, QList<MoreAppsEntry> apps)
    : schema(schema), apps(std::move(apps)) {}

namespace {
// Wrapping the value in a one-element array lets QJsonDocument do the escaping; the compact output
// is ["..."], so dropping its first and last byte leaves the quoted string, e.g. a"b gives
// ["a\"b"] and then "a\"b".
QByteArray jsonString(const QString& s) {
    // QJsonDocument escapes; strip the array brackets around the one value.
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Writes "key":value with a comma before every member but the first of one object; the caller's
// flag carries that state across calls. The key is written raw and the value as given, so both
// must already be valid JSON.
void member(QByteArray& out, bool& first, const char* key, const QByteArray& value) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    out += value;
}
}  // namespace

// Keys follow field order and absent optionals are left out. The localized map is written in QMap
// key order, so the output is the same for equal feeds. A present but empty map is written as {}
// and reads back as an empty map, which keeps the round trip equal.
QByteArray MoreAppsFeed::toJson() const {
    QByteArray out = "{\"schema\":" + QByteArray::number(schema) + ",\"apps\":[";
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const MoreAppsEntry& e = apps[i];
        if (i) out += ',';
        out += '{';
        bool first = true;
        member(out, first, "id", jsonString(e.id));
        member(out, first, "name", jsonString(e.name));
        member(out, first, "detail", jsonString(e.detail));
        member(out, first, "symbol", jsonString(e.symbol));
        member(out, first, "tint", jsonString(e.tint));
        member(out, first, "url", jsonString(e.url));
        if (e.bundleId) member(out, first, "bundleId", jsonString(*e.bundleId));
        if (e.localized) {
            QByteArray dict = "{";
            bool firstKey = true;
            for (auto it = e.localized->constBegin(); it != e.localized->constEnd(); ++it) {
                QByteArray texts = "{";
                bool firstText = true;
                if (it->name) member(texts, firstText, "name", jsonString(*it->name));
                if (it->detail) member(texts, firstText, "detail", jsonString(*it->detail));
                texts += '}';
                if (!firstKey) dict += ',';
                firstKey = false;
                dict += jsonString(it.key()) + ':' + texts;
            }
            dict += '}';
            member(out, first, "localized", dict);
        }
        out += '}';
    }
    out += "]}";
    return out;
}

// Rebuilds the text into the mutable buffer on each call; the returned pointer stays valid until
// the next call or the error's destruction.
const char* MoreAppsError::what() const noexcept {
    switch (kind_) {
        case Case::schema:
            what_ = "unsupported schema " + QByteArray::number(number_);
            break;
        case Case::count:
            what_ = "entry count " + QByteArray::number(number_);
            break;
        case Case::invalid:
            what_ = message_.toUtf8();
            break;
        case Case::tooLarge:
            what_ = "too large";
            break;
        case Case::notJSON:
            what_ = "not a feed";
            break;
    }
    return what_.constData();
}

namespace MoreAppsValidator {

namespace {
// Internal marker for any shape fault; decode turns every one into notJSON, so such faults carry
// no detail.
struct NotAFeed {};

// A missing key reads as undefined and is refused like any other non-string; a number is never
// converted to text.
QString requiredString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) throw NotAFeed{};
    return v.toString();
}

// Absent and null both mean nothing; any other non-string value refuses the feed.
std::optional<QString> optionalString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw NotAFeed{};
    return v.toString();
}

// Reading with two different fallbacks tells an integral value from a fallback: 1.5 gives 0 and 1,
// which differ and are refused, while 3 gives 3 both times.
qint64 requiredInteger(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) throw NotAFeed{};
    // Integral values only; toInteger gives its fallback for anything else.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (a != b) throw NotAFeed{};
    return a;
}

QJsonObject requiredObject(const QJsonValue& v) {
    if (!v.isObject()) throw NotAFeed{};
    return v.toObject();
}

// A null "localized" counts as absent. Each language value must be an object, but language keys
// and text lengths are left to validate. Keys other than those read here are ignored.
MoreAppsEntry readEntry(const QJsonObject& o) {
    std::optional<QMap<QString, MoreAppsEntry::Localized>> localized;
    const QJsonValue lv = o.value(QLatin1String("localized"));
    if (!lv.isUndefined() && !lv.isNull()) {
        const QJsonObject dict = requiredObject(lv);
        localized.emplace();
        for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
            const QJsonObject texts = requiredObject(it.value());
            localized->insert(it.key(), {optionalString(texts, "name"), optionalString(texts, "detail")});
        }
    }
    return MoreAppsEntry(requiredString(o, "id"), requiredString(o, "name"), requiredString(o, "detail"),
                         requiredString(o, "symbol"), requiredString(o, "tint"), requiredString(o, "url"),
                         optionalString(o, "bundleId"), std::move(localized));
}

// Accepts both letter cases; -1 marks a non-hex byte.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at data[i], or -1.
int escapedUnit(const QByteArray& data, qsizetype i) {
    if (i + 6 > data.size() || data[i] != '\\' || data[i + 1] != 'u') return -1;
    int unit = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(data[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// What the Qt parser lets through but JSON text does not hold: a raw control character inside a
// string, and a "\u" escape that leaves a surrogate unpaired (no text can hold one). Everything
// else is left to the parser.
bool isStrictJsonText(const QByteArray& data) {
    // Outside a string only the opening quote is looked at; bytes of 0x80 and above are left to
    // the parser.
    bool inString = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c < 0x20) return false;
        if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            const int unit = escapedUnit(data, i);
            if (unit < 0) {
                // Skipping the escaped byte keeps \" from being read as the end of the string.
                ++i;  // a one-letter escape, or a malformed one the parser refuses
                continue;
            }
            if (QChar::isLowSurrogate(char32_t(unit))) return false;
            if (QChar::isHighSurrogate(char32_t(unit))) {
                const int low = escapedUnit(data, i + 6);
                if (low < 0 || !QChar::isLowSurrogate(char32_t(low))) return false;
                i += 6;
            }
            // Together with the loop's increment this moves past the whole six-byte escape.
            i += 5;
        }
    }
    return true;
}

bool isLowerAlnum(char32_t s) {
    return (s >= U'a' && s <= U'z') || (s >= U'0' && s <= U'9');
}

// One to 100 characters of ASCII letters in either case, digits, '.' and '-'.
bool validBundleId(const QString& s) {
    const qsizetype n = characterCount(s);
    return n >= 1 && n <= 100 && allScalars(s, [](char32_t c) {
               return isLowerAlnum(c) || (c >= U'A' && c <= U'Z') || c == U'.' || c == U'-';
           });
}

// One to 60 characters of lower-case letters, digits and dots, e.g. "square.stack.3d.up".
bool validSymbol(const QString& s) {
    const qsizetype n = characterCount(s);
    return n >= 1 && n <= 60 && allScalars(s, [](char32_t c) { return isLowerAlnum(c) || c == U'.'; });
}

// Exactly two lower-case ASCII letters, e.g. "es"; "ES" and "spa" are refused.
bool validLanguageKey(const QString& s) {
    return characterCount(s) == 2 && allScalars(s, [](char32_t c) { return c >= U'a' && c <= U'z'; });
}

bool isTrimmable(char32_t s) {
    return s == U'\t' || unicode::isSpaceSeparator(s);
}

// True when every scalar is a tab or a space separator, i.e. the text is blank.
bool emptyAfterTrimming(const QString& text) {
    return allScalars(text, isTrimmable);
}
}  // namespace

const QSet<QString>& tintNames() {
    static const QSet<QString> names{"red",  "orange", "yellow", "green", "mint",  "teal", "cyan",
                                     "blue", "indigo", "purple", "pink",  "brown", "gray"};
    return names;
}

// Lower-case letters, digits and '-'; "more-apps" passes, while "-x" and "Mac" do not. A trailing
// or doubled hyphen still passes.
bool isIdentifier(const QString& text) {
    const qsizetype n = characterCount(text);
    return n >= 1 && n <= 60 && !text.startsWith(u'-') &&
           allScalars(text, [](char32_t c) { return isLowerAlnum(c) || c == U'-'; });
}

bool hasUnsafeScalar(const QString& text) {
    return !allScalars(text, [](char32_t c) { return !unicode::isUnsafe(c); });
}

// Used with 40 for names and 120 for details, at top level and per language.
bool checkText(const QString& text, qsizetype max) {
    return characterCount(text) <= max && !emptyAfterTrimming(text) && !hasUnsafeScalar(text);
}

bool isAllowedURL(const QString& text) {
    if (characterCount(text) > 200) return false;
    if (text.contains(u'?') || text.contains(u'#')) return false;
    if (!allScalars(text, [](char32_t c) { return c >= 0x20 && !unicode::hasWhiteSpaceProperty(c); }))
        return false;
    const auto parts = splitUri(text);
    if (!parts) return false;
    if (!parts->scheme || *parts->scheme != QLatin1String("https")) return false;
    if (!parts->host) return false;
    const QString host = asciiLower(*parts->host);
    if (parts->userInfo || parts->port || parts->query || parts->fragment) return false;
    const QString store = QString::fromLatin1(storeDomain);
    return host == maker() || host == wwwMaker() || host == QLatin1String(appStoreHost) || host == store ||
           (host.endsWith(u'.' + store) && host.size() > store.size() + 1);
}

// Checks run in a fixed order and the first failure throws. The offending id is cut to 60
// characters in the message. An id already checked by isIdentifier is at most 60 characters, so
// the duplicate message quotes it whole.
void validate(const MoreAppsFeed& feed) {
    if (feed.schema != schemaVersion) throw MoreAppsError::schemaError(feed.schema);
    const qsizetype n = feed.apps.size();
    if (n == 0 || n > maxApps) throw MoreAppsError::countError(n);

    QSet<QString> seen;
    for (const MoreAppsEntry& e : feed.apps) {
        const QString& id = e.id;
        if (!isIdentifier(id))
            throw MoreAppsError::invalid(QStringLiteral("id ") + unicode::firstCharacters(id, 60));
        if (seen.contains(id)) throw MoreAppsError::invalid(QStringLiteral("duplicate id ") + id);
        seen.insert(id);
        if (e.bundleId && !validBundleId(*e.bundleId))
            throw MoreAppsError::invalid(QStringLiteral("bundleId of ") + id);
        if (!checkText(e.name, 40)) throw MoreAppsError::invalid(QStringLiteral("name of ") + id);
        if (!checkText(e.detail, 120)) throw MoreAppsError::invalid(QStringLiteral("detail of ") + id);
        if (!validSymbol(e.symbol)) throw MoreAppsError::invalid(QStringLiteral("symbol of ") + id);
        if (!tintNames().contains(e.tint)) throw MoreAppsError::invalid(QStringLiteral("tint of ") + id);
        if (!isAllowedURL(e.url)) throw MoreAppsError::invalid(QStringLiteral("url of ") + id);
        if (e.localized) {
            for (auto it = e.localized->constBegin(); it != e.localized->constEnd(); ++it) {
                if (!validLanguageKey(it.key()))
                    throw MoreAppsError::invalid(QStringLiteral("language of ") + id);
                if (it->name && !checkText(*it->name, 40))
                    throw MoreAppsError::invalid(it.key() + QStringLiteral(" name of ") + id);
                if (it->detail && !checkText(*it->detail, 120))
                    throw MoreAppsError::invalid(it.key() + QStringLiteral(" detail of ") + id);
            }
        }
    }
}

// The size limit is checked on the raw bytes before any parsing, so 262144 bytes are read and
// 262145 are refused with tooLarge. Every parse or shape fault becomes notJSON. validate runs
// outside the try, so its errors keep their own kind.
MoreAppsFeed decode(const QByteArray& data) {
    if (data.size() > maxBytes) throw MoreAppsError::tooLarge();
    std::optional<MoreAppsFeed> feed;
    try {
        if (!isStrictJsonText(data)) throw NotAFeed{};
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) throw NotAFeed{};
        const QJsonObject root = doc.object();
        const qint64 schema = requiredInteger(root, "schema");
        const QJsonValue appsValue = root.value(QLatin1String("apps"));
        if (!appsValue.isArray()) throw NotAFeed{};
        QList<MoreAppsEntry> apps;
        for (const QJsonValue& v : appsValue.toArray()) apps.append(readEntry(requiredObject(v)));
        feed.emplace(schema, std::move(apps));
    } catch (const NotAFeed&) {
        throw MoreAppsError::notJSON();
    }
    validate(*feed);
    return std::move(*feed);
}

}  // namespace MoreAppsValidator

}  // namespace loomstead
