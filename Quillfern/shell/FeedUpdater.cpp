/*
 * Checks a JSON feed for a newer release and tells the user. start arms a single-shot timer, and
 * each timeout re-arms it with the check interval before checking, so scheduled checks repeat; a
 * user request goes through checkForUpdates instead. check runs one fetch at a time, readFeed
 * validates the reply, and the finished handler compares the feed's version with the running one
 * from the bundle information. report then emits checkFinished and decides whether to present.
 * present hands off to an injected callback when one is set, else it shows a modal message box
 * that can open the release page.
 */
#include "shell/FeedUpdater.hpp"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>

#include "shell/BundleInfo.hpp"

#ifndef QUILLFERN_UPDATE_FEED
// An empty feed macro makes configuredFeed return none, so the updater works in its no-feed mode.
#define QUILLFERN_UPDATE_FEED ""
#endif

namespace quillfern {

namespace {

// A feed is a few dozen bytes; anything far larger is not one.
constexpr qint64 feedSizeLimit = 64 * 1024;

// Prefers the display name, then the bundle name, then a generic phrase.
QString nameOf(const QVariantMap& info) {
    if (auto name = bundleString(info, QStringLiteral("CFBundleDisplayName"))) return *name;
    if (auto name = bundleString(info, QStringLiteral("CFBundleName"))) return *name;
    return QStringLiteral("This app");
}

// Empty when the version key is missing or not text.
QString versionOf(const QVariantMap& info) {
    return bundleString(info, QStringLiteral("CFBundleShortVersionString")).value_or(QString());
}

}  // namespace

// The timer restarts before each check, so the interval is measured from the start of one check to
// the next, however long the fetch takes.
FeedUpdater::FeedUpdater(Options options, QObject* parent) : QObject(parent), options(std::move(options)) {
    schedule.setSingleShot(true);
    connect(&schedule, &QTimer::timeout, this, [this] {
        schedule.start(checkInterval);
        check(false);
    });
}

// Leaves the remaining two options default-initialised.
FeedUpdater::FeedUpdater(std::optional<QUrl> feed, QVariantMap bundleInfo, QObject* parent)
    : FeedUpdater(Options{std::move(feed), std::move(bundleInfo), {}, {}}, parent) {}

std::optional<QUrl> FeedUpdater::configuredFeed() {
    const QUrl feed(QStringLiteral(QUILLFERN_UPDATE_FEED));
    // An empty or malformed URL counts as no feed.
    if (feed.isEmpty() || !feed.isValid()) return std::nullopt;
    return feed;
}

std::optional<Release> FeedUpdater::readFeed(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A feed must be a JSON object with the string fields "version" and "page". Anything else
    // gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue page = object.value(QStringLiteral("page"));
    if (!version.isString() || !page.isString()) return std::nullopt;

    qsizetype end = 0;
    const QString versionText = version.toString();
    const QVersionNumber number = QVersionNumber::fromString(versionText, &end);
    // The parse must consume the whole text, so trailing text such as "1.2.3-beta" is refused
    // rather than read as 1.2.3.
    if (number.isNull() || end != versionText.size()) return std::nullopt;
    const QUrl url(page.toString(), QUrl::StrictMode);
    // Only an absolute https URL with a host, parsed in strict mode, is accepted.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return Release{number, url};
}

void FeedUpdater::start() {
    // Without a feed nothing is scheduled.
    if (options.feed) schedule.start(firstCheckDelay);
}

void FeedUpdater::checkForUpdates() {
    check(true);
}

void FeedUpdater::check(bool userInitiated) {
    if (!options.feed) {
        // With no feed, only a user request gets an answer: the noFeed alert.
        if (userInitiated) report(Outcome::noFeed, std::nullopt, true);
        return;
    }
    // A second request made while a check is in flight is dropped, and a user request made then
    // gets no alert of its own.
    if (fetching) return;
    fetching = true;
    QNetworkRequest request(*options.feed);
    // These attributes force a network fetch and keep the reply out of the cache, so each check
    // sees the current feed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(requestTimeout).count()));
    if (options.tls) request.setSslConfiguration(*options.tls);
    QNetworkReply* reply = network.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting past the limit ends the reply with an error, so an oversized download reports
        // failed.
        if (received > feedSizeLimit) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        // deleteLater lets the reply still be read below, within this handler.
        reply->deleteLater();
        fetching = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::optional<Release> release;
        // Only a transport success with a 2xx status is parsed. E.g. a 404 skips readFeed and
        // reports failed.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299)
            release = readFeed(reply->read(feedSizeLimit + 1));
        if (!release) {
            report(Outcome::failed, std::nullopt, userInitiated);
            return;
        }
        const QVersionNumber running = QVersionNumber::fromString(versionOf(options.bundleInfo));
        // The feed's version must be strictly greater. An equal or older version reports upToDate.
        report(release->version > running ? Outcome::newer : Outcome::upToDate, release, userInitiated);
    });
}

void FeedUpdater::report(Outcome outcome, const std::optional<Release>& release, bool userInitiated) {
    // checkFinished fires for every outcome, before any decision about showing an alert.
    emit checkFinished(outcome);
    if (!userInitiated) {
        // A scheduled check speaks up only for a version it has not announced yet.
        if (outcome != Outcome::newer || announced == release->version) return;
        // Remembering the version keeps later scheduled checks quiet about it, while a higher
        // version is announced again. User checks always present and leave this unchanged.
        announced = release->version;
    }
    present(outcome, release);
}

FeedUpdater::Alert FeedUpdater::alert(Outcome outcome, const std::optional<Release>& release,
                                      const QVariantMap& bundleInfo) {
    // Builds only the title and message text for an outcome, without showing anything.
    const QString name = nameOf(bundleInfo);
    switch (outcome) {
        case Outcome::newer:
            return {tr("A new version of %1 is available").arg(name),
                    tr("%1 %2 is available; you have %3. Open its page to get it.")
                        .arg(name, release ? release->version.toString() : QString(), versionOf(bundleInfo))};
        case Outcome::upToDate:
            return {tr("You’re up to date"),
                    tr("%1 %2 is the newest version. %1 checks for updates on its own "
                       "and will let you know when there’s a new one.")
                        .arg(name, versionOf(bundleInfo))};
        case Outcome::failed:
            return {tr("Couldn’t check for updates"),
                    tr("The update information could not be read. Try again later.")};
        case Outcome::noFeed:
            return {tr("Updates come from where %1 was installed").arg(name),
                    tr("This copy of %1 doesn’t check for updates itself. Get newer versions the way you got "
                       "this one, for example from your system’s package manager.")
                        .arg(name)};
    }
    // Reached only for a value outside the four outcomes.
    return {};
}

void FeedUpdater::present(Outcome outcome, const std::optional<Release>& release) {
    // An injected presenter replaces the message box entirely.
    if (options.present) {
        options.present(outcome, release);
        return;
    }
    const Alert texts = alert(outcome, release, options.bundleInfo);
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(texts.title);
    box.setInformativeText(texts.message);
    QPushButton* open = nullptr;
    if (outcome == Outcome::newer) {
        open = box.addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(tr("Later"), QMessageBox::RejectRole);
    } else {
        box.addButton(tr("OK"), QMessageBox::AcceptRole);
    }
    // The window title repeats the alert's title.
    box.setWindowTitle(box.text());
    box.show();
    box.raise();
    box.activateWindow();
    // exec blocks in a local event loop until a button is chosen. Only then is the clicked button
    // read.
    box.exec();
    // Only an https page of the feed is ever opened, in the browser.
    if (open && box.clickedButton() == open) QDesktopServices::openUrl(release->page);
}

}  // namespace quillfern
