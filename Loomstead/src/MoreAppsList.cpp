/*
 * Keeps the list of other apps to show, filtered for this app and its distribution, and reports
 * changes through appsChanged and sourceChanged. The constructor fills it at once from a
 * process-wide memo, else from the loader's cached feed, else from its bundled feed. refresh then
 * runs the loader's fetch off the main thread and applies the result when one arrives. The memo is
 * shared by every list built with useMemo, so later lists start from the last feed seen without
 * reading disk again.
 */
#include "loomstead/MoreAppsList.hpp"

#include "MoreAppsMemo.hpp"

#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace loomstead {

// One memo for the whole process, created on first use; it stays empty until a list loads a local
// feed or a fetch returns one.
std::optional<std::pair<MoreAppsFeed, MoreAppsSource>>& moreAppsMemo() {
    static std::optional<std::pair<MoreAppsFeed, MoreAppsSource>> memo;
    return memo;
}

// utmSource falls back to the app's own name when none is given.
MoreAppsConfig::MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect,
                               std::optional<QString> bundleID, bool allowsNetwork)
    : thisApp(thisApp),
      utmSource(utmSource ? std::move(*utmSource) : std::move(thisApp)),
      isDirect(isDirect),
      bundleID(std::move(bundleID)),
      allowsNetwork(allowsNetwork) {}

// Network use is allowed outside a sandbox, or inside one that grants network client access.
bool MoreAppsConfig::networkAllowed(bool sandboxed, bool networkClient) {
    return !sandboxed || networkClient;
}

bool MoreAppsConfig::networkAllowedByEntitlements() {
    static const bool allowed = networkAllowed(/*sandboxed=*/false, /*networkClient=*/false);
    return allowed;
}

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemo, QObject* parent)
    : QObject(parent), config_(std::move(config)), loader_(std::move(loader)) {
    auto& memo = moreAppsMemo();
    if (useMemo && memo) {
        apply(memo->first, memo->second);
        return;
    }
    // Cache comes before the bundle; with neither, the list stays empty and no signal fires.
    std::optional<MoreAppsFeed> feed = loader_.cachedFeed();
    MoreAppsSource source = MoreAppsSource::cache;
    if (!feed) {
        feed = loader_.bundledFeed();
        source = MoreAppsSource::bundled;
    }
    if (!feed) return;
    apply(*feed, source);
    // Only a local load seeds the memo here, and only when the memo was empty, because a filled
    // memo returned earlier.
    if (useMemo) memo.emplace(std::move(*feed), source);
}

// Drops this app's own entry, by id or by a matching bundle ID, and, unless isDirect, every entry
// that fails isAppStoreLink; e.g. with thisApp a and isDirect false, entries a (store), b (store)
// and c (web) leave only b.
QList<MoreAppsEntry> MoreAppsList::visibleApps(const QList<MoreAppsEntry>& entries,
                                               const MoreAppsConfig& config) {
    QList<MoreAppsEntry> shown;
    for (const MoreAppsEntry& e : entries) {
        if (e.id == config.thisApp) continue;
        if (config.bundleID && e.bundleId && *config.bundleID == *e.bundleId) continue;
        if (!config.isDirect && !e.isAppStoreLink()) continue;
        shown.append(e);
    }
    return shown;
}

void MoreAppsList::apply(const MoreAppsFeed& feed, MoreAppsSource source) {
    QList<MoreAppsEntry> shown = visibleApps(feed.apps, config_);
    // Signals fire only on a real change, so applying the same feed again costs the view no
    // rebuild.
    if (shown != apps_) {
        apps_ = std::move(shown);
        emit appsChanged();
    }
    if (source != source_) {
        source_ = source;
        emit sourceChanged();
    }
}

QFuture<void> MoreAppsList::refresh() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // With network off the future comes back already finished, so callers can wait on it either
    // way.
    if (!config_.allowsNetwork) {
        promise->finish();
        return done;
    }
    // The fetch runs to its end even when the list goes away first: its feed still becomes the
    // process memo, and only the list's own update is skipped.
    auto* watcher = new QFutureWatcher<std::optional<MoreAppsFeed>>;
    QPointer<MoreAppsList> self(this);
    // The watcher is the context object, so the slot runs in the thread that created it.
    connect(watcher, &QFutureWatcherBase::finished, watcher, [self, watcher, promise] {
        const std::optional<MoreAppsFeed> feed = watcher->future().result();
        if (feed) {
            if (self) self->apply(*feed, MoreAppsSource::network);
            // A later list built from the memo reports this feed as cache, not network.
            moreAppsMemo().emplace(*feed, MoreAppsSource::cache);
        }
        watcher->deleteLater();
        promise->finish();
    });
    // The future is set after connect; QFutureWatcher still emits finished if the fetch is already
    // done by then.
    watcher->setFuture(loader_.fetch());
    return done;
}

}  // namespace loomstead
