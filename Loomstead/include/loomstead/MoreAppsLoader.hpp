#pragma once

#include "loomstead/MoreAppsFeed.hpp"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace loomstead {

// Where the shown list came from.
enum class MoreAppsSource { network, cache, bundled, none };
QString toText(MoreAppsSource source);
std::optional<MoreAppsSource> moreAppsSourceFromText(const QString& text);

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One GET request of the feed.
struct MoreAppsRequest {
    QUrl url;
    HeaderList headers;  // in the order they are sent
    std::chrono::milliseconds timeout{0};
};

// What came back: an HTTP status, the final URL after redirects when known, and the headers.
struct MoreAppsResponse {
    bool isHTTP = true;
    int statusCode = 0;
    std::optional<QUrl> url;
    HeaderList headers;
};

struct MoreAppsReply {
    QByteArray body;
    MoreAppsResponse response;
};

// Sends one request and waits; absent when the request failed. Called off the main thread.
using MoreAppsTransport = std::function<std::optional<MoreAppsReply>(const MoreAppsRequest&)>;

// The catalogue's only link to the network and to disk: fetches the feed at most once a day
// (with a conditional request while the cached copy is valid), keeps the last accepted body
// and its metadata in cacheDirectory, and hands out the cached and shipped copies.
class MoreAppsLoader {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Bundled = std::function<std::optional<QByteArray>()>;
    using Clock = std::function<TimePoint()>;

    // The metadata file beside the cached feed.
    struct Meta {
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        std::optional<double> checkedAt;  // seconds since 2001-01-01 00:00:00 UTC

        bool operator==(const Meta&) const = default;
        QByteArray toJson() const;
        static std::optional<Meta> fromJson(const QByteArray& data);
    };

    static constexpr std::chrono::seconds requestTimeout{5};
    static constexpr double checkInterval = 86400;
    static constexpr char feedFileName[] = "more-apps.json";
    static constexpr char metaFileName[] = "more-apps.meta.json";

    MoreAppsLoader(QUrl feedURL, QString cacheDirectory, Bundled bundled, Clock now,
                   MoreAppsTransport transport);

    QUrl feedURL;
    QString cacheDirectory;
    Bundled bundled;
    Clock now;
    MoreAppsTransport transport;

    // https://<makerSiteHost>/mac/more-apps.json
    static const QUrl& defaultFeedURL();
    // <user cache folder, else the temporary folder>/<bundle identifier or "Loomstead">/MoreApps
    static QString defaultCacheDirectory();
    // The feed shipped in the module's resources.
    static std::optional<QByteArray> defaultBundled();
    static TimePoint defaultClock();
    // Sends on MoreAppsNetwork::sharedSession().
    static std::optional<MoreAppsReply> defaultTransport(const MoreAppsRequest& request);

    // Runs fetchNow() on a background thread with a copy of this loader.
    QFuture<std::optional<MoreAppsFeed>> fetch() const;
    // The fetch itself, on the calling thread (which it blocks while the request runs). Every
    // failure ends quietly with nothing.
    std::optional<MoreAppsFeed> fetchNow() const;

    bool isDue() const;
    std::optional<MoreAppsFeed> cachedFeed() const;
    std::optional<MoreAppsFeed> bundledFeed() const;
    std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> loadLocal() const;
    void saveMeta(const Meta& meta) const;

    // The header's value (name compared without regard to case) when it is 1 to 200 characters
    // of printable ASCII.
    static std::optional<QString> headerValue(const MoreAppsResponse& response, const QByteArray& name);

    QString feedPath() const;
    QString metaPath() const;

    static double referenceSeconds(TimePoint t);

private:
    std::optional<Meta> readMeta() const;
};

// The network session of the feed: nothing persisted, no cookies, no response cache, a limit on
// the wait for data and on the whole transfer, and a body that is never read past the feed's
// size limit.
namespace MoreAppsNetwork {
struct Settings {
    std::chrono::milliseconds requestTimeout{5000};    // longest wait for data
    std::chrono::milliseconds resourceTimeout{10000};  // whole transfer
    qsizetype maxBodyBytes = MoreAppsValidator::maxBytes;
};

class Session {
public:
    explicit Session(Settings settings = {});
    const Settings& settings() const { return settings_; }
    // Blocks the calling thread until the reply, a failure, a time-out or the application's quit.
    // A body longer than maxBodyBytes stops the transfer and fails it.
    std::optional<MoreAppsReply> send(const MoreAppsRequest& request) const;

private:
    Settings settings_;
};

const Session& sharedSession();

// Once the application is about to quit, every request in flight is aborted and new ones fail at
// once, so that no worker holds up the exit. Idempotent; send() and MoreAppsLoader::fetch() call
// it, the latter on the main thread before the fetch starts.
void watchApplicationQuit();
}  // namespace MoreAppsNetwork

}  // namespace loomstead
