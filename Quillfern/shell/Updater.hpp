#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace quillfern {

// What the update check needs of the update framework: it runs its own scheduled checks once
// started, tells its feed address (none when the build configured none) and runs a
// user-initiated check that shows its own windows.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual void start() = 0;
    virtual std::optional<QUrl> feedAddress() const = 0;
    virtual void checkForUpdates() = 0;
};

// The outcome of probing the feed before a manual check.
enum class FeedProbeResult { check, upToDate, failed };

// The "Check for Updates…" command: probes the feed with a quick HEAD request so that a feed that
// is gone reads as up to date and an unreachable one as a failure, each in an alert of its own,
// and hands only a reachable feed to the framework's interactive check.
class Updater : public QObject {
    Q_OBJECT

public:
    using AlertPresenter = std::function<void(const QString& title, const QString& message)>;

    static constexpr std::chrono::milliseconds defaultProbeTimeout = std::chrono::seconds(15);

    struct Options {
        std::shared_ptr<UpdateFramework> framework;  // none: a framework without a feed
        QVariantMap bundleInfo;                      // the information keys read for the alerts
        std::chrono::milliseconds probeTimeout = defaultProbeTimeout;
        std::optional<QSslConfiguration> tls;  // none: the system's trust
        AlertPresenter showAlert;              // none: a modal informational message box
    };

    // With the application's information keys and a framework that has no feed.
    explicit Updater(QObject* parent = nullptr);
    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // The process's one update check, made on first use with the in-house framework (started).
    static Updater& shared();

    UpdateFramework& framework() const { return *options.framework; }

    // Main thread. Returns at once; a second call while a probe runs is ignored.
    void checkForUpdates();
    bool checking() const { return _checking; }

    // HEAD to the feed with no cached answer and the time-out; the result arrives on the main
    // thread while the event loop runs.
    void probeFeed(const QUrl& feed, std::function<void(FeedProbeResult)> done);
    void finishCheck(FeedProbeResult result);

    // The display name, else the name, else "This app"; the short version, else empty.
    QString appName() const;
    QString appVersion() const;

    static QNetworkRequest probeRequest(const QUrl& feed, std::chrono::milliseconds timeout);
    static FeedProbeResult classify(const QNetworkReply& reply);

signals:
    // A manual check has ended its probe with this result (the alert or the framework follows).
    void probeFinished(quillfern::FeedProbeResult result);

private:
    void showAlert(const QString& title, const QString& message);

    Options options;
    QNetworkAccessManager network;
    bool _checking = false;
};

}  // namespace quillfern
