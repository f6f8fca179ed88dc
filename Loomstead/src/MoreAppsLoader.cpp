/*
 * Loads the other-apps feed from three places: a cache directory on disk, a resource bundled with
 * the module, and the network. Local reads are synchronous and try the cache before the bundle.
 * fetch runs fetchNow on a worker thread; it reads a metadata file to see whether a check is due,
 * records the attempt, sends a conditional request with the stored ETag and Last-Modified values,
 * and on a valid 200 reply writes the body to the cache and the reply's validators to the
 * metadata. Missing files, a MoreAppsError from decoding and exceptions from the transport all
 * become empty optionals.
 */
#include "loomstead/MoreAppsLoader.hpp"

#include "loomstead/MoreAppsSettings.hpp"

#include <ferrowind/MainBundle.hpp>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace loomstead {

QString toText(MoreAppsSource source) {
    switch (source) {
        case MoreAppsSource::network:
            return QStringLiteral("network");
        case MoreAppsSource::cache:
            return QStringLiteral("cache");
        case MoreAppsSource::bundled:
            return QStringLiteral("bundled");
        case MoreAppsSource::none:
            break;
    }
    return QStringLiteral("none");
}

// Names round-trip with toText; text that matches no name gives nullopt.
std::optional<MoreAppsSource> moreAppsSourceFromText(const QString& text) {
    for (auto s :
         {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled, MoreAppsSource::none}) {
        if (toText(s) == text) return s;
    }
    return std::nullopt;
}

namespace {
// Seconds from 1970-01-01 to 2001-01-01, both UTC: the epoch of the stored check time.
constexpr double kReferenceEpoch = 978307200.0;
// The metadata file is a few short fields; anything far larger is not ours.
constexpr qint64 kMaxMetaBytes = 64 * 1024;

// Reads at most limit bytes; callers pass maxBytes + 1, so an oversized file is not cut down to
// exactly the allowed size and taken as whole.
std::optional<QByteArray> readAtMost(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.read(limit);
    // A read error counts as no file, even when some bytes came back.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

std::optional<MoreAppsFeed> decodeOrNothing(const std::optional<QByteArray>& data) {
    if (!data) return std::nullopt;
    try {
        return MoreAppsValidator::decode(*data);
    } catch (const MoreAppsError&) {
        return std::nullopt;
    }
}

bool writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A short write cancels and leaves any earlier file in place; only commit replaces it.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// 1 to 200 characters of printable ASCII: the only header values the loader keeps or sends.
bool isHeaderText(QStringView value) {
    // E.g. a quoted ETag passes, while a value with a tab, a non-ASCII letter or 201 characters is
    // refused.
    if (value.isEmpty() || value.size() > 200) return false;
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    }
    return true;
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Absent and null both read as no value and leave ok alone; any other non-string clears ok, so
    // fromJson rejects the whole record.
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) ok = false;
    return v.toString();
}
}  // namespace

QByteArray MoreAppsLoader::Meta::toJson() const {
    QJsonObject o;
    // Absent fields are left out rather than written as null.
    if (etag) o.insert(QLatin1String("etag"), *etag);
    if (lastModified) o.insert(QLatin1String("lastModified"), *lastModified);
    if (checkedAt) o.insert(QLatin1String("checkedAt"), *checkedAt);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::Meta::fromJson(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    bool ok = true;
    Meta meta;
    meta.etag = optionalText(o, "etag", ok);
    meta.lastModified = optionalText(o, "lastModified", ok);
    const QJsonValue checked = o.value(QLatin1String("checkedAt"));
    // checkedAt must be a JSON number; a string or any other type rejects the metadata.
    if (checked.isDouble()) {
        meta.checkedAt = checked.toDouble();
    } else if (!checked.isUndefined() && !checked.isNull()) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return meta;
}

MoreAppsLoader::MoreAppsLoader(QUrl feedURL, QString cacheDirectory, Bundled bundled, Clock now,
                               MoreAppsTransport transport)
    : feedURL(std::move(feedURL)),
      cacheDirectory(std::move(cacheDirectory)),
      bundled(std::move(bundled)),
      now(std::move(now)),
      transport(std::move(transport)) {}

const QUrl& MoreAppsLoader::defaultFeedURL() {
    static const QUrl url = [] {
        QUrl u;
        u.setScheme(QStringLiteral("https"));
        u.setHost(QString::fromLatin1(makerSiteHost));
        u.setPath(QStringLiteral("/mac/more-apps.json"));
        return u;
    }();
    return url;
}

QString MoreAppsLoader::defaultCacheDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // With no cache location the temp directory is used; the path ends in the bundle identifier
    // and /MoreApps, with Loomstead when there is no identifier.
    if (base.isEmpty()) base = QDir::tempPath();
    const auto identifier = ferrowind::MainBundle::current().identifier;
    const QString app = identifier && !identifier->isEmpty() ? *identifier : QStringLiteral("Loomstead");
    return base + QLatin1Char('/') + app + QStringLiteral("/MoreApps");
}

std::optional<QByteArray> MoreAppsLoader::defaultBundled() {
    return readAtMost(QStringLiteral(":/Loomstead_Loomstead.bundle/more-apps.json"),
                      MoreAppsValidator::maxBytes + 1);
}

MoreAppsLoader::TimePoint MoreAppsLoader::defaultClock() {
    return std::chrono::system_clock::now();
}

std::optional<MoreAppsReply> MoreAppsLoader::defaultTransport(const MoreAppsRequest& request) {
    return MoreAppsNetwork::sharedSession().send(request);
}

double MoreAppsLoader::referenceSeconds(TimePoint t) {
    // Fractional seconds since the reference epoch, in the same units as the stored checkedAt.
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceEpoch;
}

QString MoreAppsLoader::feedPath() const {
    return cacheDirectory + QLatin1Char('/') + QLatin1String(feedFileName);
}

QString MoreAppsLoader::metaPath() const {
    return cacheDirectory + QLatin1Char('/') + QLatin1String(metaFileName);
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::readMeta() const {
    const auto data = readAtMost(metaPath(), kMaxMetaBytes);
    if (!data) return std::nullopt;
    return Meta::fromJson(*data);
}

bool MoreAppsLoader::isDue() const {
    const auto meta = readMeta();
    if (!meta || !meta->checkedAt) return true;
    const double elapsed = referenceSeconds(now()) - *meta->checkedAt;
    // A negative gap means the clock went back, e.g. checked at 5000 and now 4000; it counts as
    // due rather than waiting until the clock passes the stored time.
    return elapsed >= checkInterval || elapsed < 0;
}

void MoreAppsLoader::saveMeta(const Meta& meta) const {
    // Failures to create the directory or write the file are ignored; a lost metadata write only
    // makes the next check come due sooner.
    QDir().mkpath(cacheDirectory);
    writeAtomically(metaPath(), meta.toJson());
}

std::optional<MoreAppsFeed> MoreAppsLoader::cachedFeed() const {
    return decodeOrNothing(readAtMost(feedPath(), MoreAppsValidator::maxBytes + 1));
}

std::optional<MoreAppsFeed> MoreAppsLoader::bundledFeed() const {
    return bundled ? decodeOrNothing(bundled()) : std::nullopt;
}

std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> MoreAppsLoader::loadLocal() const {
    // A decodable cache wins over the bundle, and none is returned only when both fail.
    if (auto feed = cachedFeed()) return {std::move(feed), MoreAppsSource::cache};
    if (auto feed = bundledFeed()) return {std::move(feed), MoreAppsSource::bundled};
    return {std::nullopt, MoreAppsSource::none};
}

std::optional<QString> MoreAppsLoader::headerValue(const MoreAppsResponse& response, const QByteArray& name) {
    QByteArray value;
    bool found = false;
    for (const auto& [key, v] : response.headers) {
        // Names match without regard to case; e.g. the fields etag: a and ETag: b give a, b.
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        // Repeated fields read as one, joined the way HTTP folds them.
        if (found) value += ", ";
        value += v;
        found = true;
    }
    if (!found) return std::nullopt;
    const QString text = QString::fromLatin1(value);
    // The joined text must still pass isHeaderText, so a value with control bytes or over 200
    // characters is dropped.
    if (!isHeaderText(text)) return std::nullopt;
    return text;
}

QFuture<std::optional<MoreAppsFeed>> MoreAppsLoader::fetch() const {
    // Watched from the main thread as well, so the hook is in place before it can quit.
    MoreAppsNetwork::watchApplicationQuit();
    // The loader is copied into the task, so the worker thread never touches this object.
    return QtConcurrent::run([loader = *this] { return loader.fetchNow(); });
}

std::optional<MoreAppsFeed> MoreAppsLoader::fetchNow() const {
    if (!isDue()) return std::nullopt;

    // The day's attempt counts from here, whatever happens next.
    Meta meta = readMeta().value_or(Meta{});
    // Saved before the request, so a failing server is not asked again until the interval has
    // passed.
    meta.checkedAt = referenceSeconds(now());
    saveMeta(meta);

    MoreAppsRequest request{feedURL, {{"Accept", "application/json"}}, requestTimeout};
    // Validators go only with a decodable cache, because a 304 reply returns nothing and leaves
    // the stored feed in use.
    if (cachedFeed()) {
        // Stored validators go back as they came; one edited into something else is not sent.
        if (meta.etag && isHeaderText(*meta.etag))
            request.headers.append({"If-None-Match", meta.etag->toLatin1()});
        if (meta.lastModified && isHeaderText(*meta.lastModified))
            request.headers.append({"If-Modified-Since", meta.lastModified->toLatin1()});
    }

    std::optional<MoreAppsReply> reply;
    try {
        // A missing transport counts as no reply, and any exception it throws ends the fetch with
        // no feed.
        if (transport) reply = transport(request);
    } catch (...) {
        return std::nullopt;
    }
    if (!reply || !reply->response.isHTTP) return std::nullopt;

    // Redirects may not leave the feed's host or drop to plain HTTP.
    if (const auto& finalURL = reply->response.url) {
        if (finalURL->scheme() != QLatin1String("https")) return std::nullopt;
        if (finalURL->host().toLower() != feedURL.host().toLower()) return std::nullopt;
    }
    // 304 and every other status except 200 end here with no feed, leaving the cache and
    // validators as they were.
    if (reply->response.statusCode != 200) return std::nullopt;
    auto feed = decodeOrNothing(reply->body);
    if (!feed) return std::nullopt;

    // Validators are stored only once the body is on disk, so they describe the cached file, and a
    // reply without ETag or Last-Modified clears the old value; if the write fails, the feed is
    // still returned.
    if (QDir().mkpath(cacheDirectory) && writeAtomically(feedPath(), reply->body)) {
        meta.etag = headerValue(reply->response, "ETag");
        meta.lastModified = headerValue(reply->response, "Last-Modified");
        saveMeta(meta);
    }
    return feed;
}

}  // namespace loomstead
