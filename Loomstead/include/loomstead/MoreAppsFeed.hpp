#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace loomstead {

// One application of the catalogue.
struct MoreAppsEntry {
    // Texts for one other language.
    struct Localized {
        std::optional<QString> name;
        std::optional<QString> detail;

        Localized(std::optional<QString> name = std::nullopt, std::optional<QString> detail = std::nullopt);
        bool operator==(const Localized&) const = default;
    };

    QString id;
    QString name;
    QString detail;
    QString symbol;  // name of the icon drawn on the row's tile
    QString tint;    // one of MoreAppsValidator::tintNames()
    QString url;
    std::optional<QString> bundleId;
    std::optional<QMap<QString, Localized>> localized;  // by two-letter language code

    MoreAppsEntry(QString id, QString name, QString detail, QString symbol, QString tint, QString url,
                  std::optional<QString> bundleId = std::nullopt,
                  std::optional<QMap<QString, Localized>> localized = std::nullopt);
    bool operator==(const MoreAppsEntry&) const = default;

    // The url's host is the App Store's web host.
    bool isAppStoreLink() const;
    // The url's host is the maker's web site, with or without "www.".
    bool isMakerSiteLink() const;

    // The text for a language code, else the English text.
    QString localizedName(const QString& language) const;
    QString localizedDetail(const QString& language) const;

    // The link a row opens: the url, with the campaign query on links to the maker's web site
    // when utmSource is usable. Nothing for a url that does not pass the link rule.
    std::optional<QUrl> linkURL(const QString& utmSource) const;
};

// The whole feed document.
struct MoreAppsFeed {
    qint64 schema = 0;
    QList<MoreAppsEntry> apps;

    MoreAppsFeed(qint64 schema, QList<MoreAppsEntry> apps);
    bool operator==(const MoreAppsFeed&) const = default;

    // JSON with the keys in field order, absent optionals left out.
    QByteArray toJson() const;
};

// Why a feed was refused. Never shown to the user.
class MoreAppsError : public std::exception {
public:
    enum class Case { schema, count, invalid, tooLarge, notJSON };

    static MoreAppsError schemaError(qint64 schema) { return {Case::schema, schema, {}}; }
    static MoreAppsError countError(qint64 count) { return {Case::count, count, {}}; }
    static MoreAppsError invalid(QString message) { return {Case::invalid, 0, std::move(message)}; }
    static MoreAppsError tooLarge() { return {Case::tooLarge, 0, {}}; }
    static MoreAppsError notJSON() { return {Case::notJSON, 0, {}}; }

    Case kind() const { return kind_; }
    qint64 number() const { return number_; }            // schema or count
    const QString& message() const { return message_; }  // invalid
    bool operator==(const MoreAppsError& other) const {
        return kind_ == other.kind_ && number_ == other.number_ && message_ == other.message_;
    }
    const char* what() const noexcept override;

private:
    MoreAppsError(Case kind, qint64 number, QString message)
        : kind_(kind), number_(number), message_(std::move(message)) {}
    Case kind_;
    qint64 number_;
    QString message_;
    mutable QByteArray what_;
};

// The one reader and validator of feeds, whatever their source.
namespace MoreAppsValidator {
inline constexpr qint64 schemaVersion = 1;
inline constexpr qsizetype maxApps = 60;
inline constexpr qsizetype maxBytes = 262144;

const QSet<QString>& tintNames();

// Throws MoreAppsError.
MoreAppsFeed decode(const QByteArray& data);
void validate(const MoreAppsFeed& feed);

bool checkText(const QString& text, qsizetype max);
bool hasUnsafeScalar(const QString& text);
bool isAllowedURL(const QString& text);
// Not empty, at most 60 characters, no leading "-", only a-z, 0-9 and "-".
bool isIdentifier(const QString& text);
}  // namespace MoreAppsValidator

}  // namespace loomstead
