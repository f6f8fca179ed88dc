#pragma once

#include "loomstead/MoreAppsFeed.hpp"
#include "loomstead/MoreAppsLoader.hpp"

#include <QFuture>
#include <QObject>

#include <optional>

namespace loomstead {

// Who the host application is and how it is distributed.
struct MoreAppsConfig {
    QString thisApp;                  // the host's own id in the feed (hidden)
    QString utmSource;                // "utm_source" on links to the maker's web site
    bool isDirect = true;             // false for an App Store edition: only App Store links are shown
    std::optional<QString> bundleID;  // an entry with this bundleId is hidden
    bool allowsNetwork = true;        // whether refresh may fetch the feed

    // An absent utmSource becomes thisApp.
    MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect,
                   std::optional<QString> bundleID, bool allowsNetwork);

    static bool networkAllowed(bool sandboxed, bool networkClient);
    // This platform has no sandbox entitlements: a process may use the network.
    static bool networkAllowedByEntitlements();
};

// The list of entries a host shows, filled at once from what is on the machine (the copy this
// process loaded before, else the cache, else the shipped copy) and refreshed from the network.
// Main thread only.
class MoreAppsList : public QObject {
    Q_OBJECT
public:
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemo, QObject* parent = nullptr);

    const QList<MoreAppsEntry>& apps() const { return apps_; }
    MoreAppsSource source() const { return source_; }
    const MoreAppsConfig& config() const { return config_; }
    const MoreAppsLoader& loader() const { return loader_; }

    void apply(const MoreAppsFeed& feed, MoreAppsSource source);
    // Fetches off the main thread and applies a new feed back on it. The future finishes once
    // that is done; it never fails.
    QFuture<void> refresh();

    static QList<MoreAppsEntry> visibleApps(const QList<MoreAppsEntry>& entries,
                                            const MoreAppsConfig& config);

signals:
    void appsChanged();
    void sourceChanged();

private:
    MoreAppsConfig config_;
    MoreAppsLoader loader_;
    QList<MoreAppsEntry> apps_;
    MoreAppsSource source_ = MoreAppsSource::none;
};

}  // namespace loomstead
