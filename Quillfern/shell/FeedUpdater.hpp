#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QVersionNumber>
#include <chrono>
#include <functional>
#include <optional>

#include "shell/Updater.hpp"

namespace quillfern {

// The newest release a feed announces: its version and the https page that tells how to get it.
struct Release {
    QVersionNumber version;
    QUrl page;

    bool operator==(const Release&) const = default;
};

// The in-house update framework. It reads a small JSON feed of the maker's,
// {"version": "1.2.0", "page": "https://…"}, once a day while the application runs and on request,
// and when the feed names a newer version than this build's it offers to open that page in the
// browser. It never downloads or runs anything itself.
class FeedUpdater final : public QObject, public UpdateFramework {
    Q_OBJECT

public:
    // What a check found, for the windows. noFeed: this build has no feed; its copies get their
    // updates from where they were installed.
    enum class Outcome { newer, upToDate, failed, noFeed };
    using Presenter = std::function<void(Outcome outcome, const std::optional<Release>& release)>;

    static constexpr std::chrono::hours checkInterval{24};
    static constexpr std::chrono::minutes firstCheckDelay{1};
    static constexpr std::chrono::seconds requestTimeout{15};

    struct Options {
        std::optional<QUrl> feed;
        QVariantMap bundleInfo;
        std::optional<QSslConfiguration> tls;  // none: the system's trust
        Presenter present;                     // none: message boxes
    };

    explicit FeedUpdater(Options options, QObject* parent = nullptr);
    FeedUpdater(std::optional<QUrl> feed, QVariantMap bundleInfo, QObject* parent = nullptr);

    // The feed address this build was configured with, if any.
    static std::optional<QUrl> configuredFeed();

    // The feed's release, or none when the text is not exactly such a feed: strict JSON, a version
    // of dotted numbers, a page on https with a host.
    static std::optional<Release> readFeed(const QByteArray& text);

    // The title and the message the window shows for an outcome.
    struct Alert {
        QString title;
        QString message;
    };
    static Alert alert(Outcome outcome, const std::optional<Release>& release, const QVariantMap& bundleInfo);

    void start() override;
    std::optional<QUrl> feedAddress() const override { return options.feed; }
    void checkForUpdates() override;

    // Fetches the feed and reports; a scheduled check reports only a newer release, each version
    // once per run. Without a feed a scheduled check does nothing and the user's check says where
    // updates come from.
    void check(bool userInitiated);

signals:
    void checkFinished(quillfern::FeedUpdater::Outcome outcome);

private:
    void report(Outcome outcome, const std::optional<Release>& release, bool userInitiated);
    void present(Outcome outcome, const std::optional<Release>& release);

    Options options;
    QNetworkAccessManager network;
    QTimer schedule;
    bool fetching = false;
    std::optional<QVersionNumber> announced;
};

}  // namespace quillfern
