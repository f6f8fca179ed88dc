/*
 * Runs the manual update check. checkForUpdates asks the framework for its feed. With none, it
 * hands over to the framework at once; with one, it sends a HEAD probe and classify maps the reply
 * to a result. finishCheck then starts the framework's interactive check or shows an alert of its
 * own. _checking is set from the probe's start until finishCheck, so commands during a probe are
 * ignored. Options are completed by withDefaults, so the framework is never null.
 */
#include "shell/Updater.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkReply>

#include "shell/BundleInfo.hpp"
#include "shell/FeedUpdater.hpp"

namespace quillfern {

namespace {

// Stands in where no framework is given (tests, benchmarks): no feed, and a check does nothing.
class InertFramework final : public UpdateFramework {
public:
    void start() override {}
    std::optional<QUrl> feedAddress() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

// Fills the one default that matters for dereferencing: with no framework, framework() and the
// checks use the inert one.
Updater::Options withDefaults(Updater::Options options) {
    if (!options.framework) options.framework = std::make_shared<InertFramework>();
    return options;
}

}  // namespace

Updater::Updater(QObject* parent)
    : Updater(Options{{}, mainBundleInfo(), defaultProbeTimeout, {}, {}}, parent) {}

Updater::Updater(Options options, QObject* parent)
    : QObject(parent), options(withDefaults(std::move(options))) {}

Updater::~Updater() = default;

Updater& Updater::shared() {
    // The lambda runs once, on first call; qApp must exist then, and as the updater's parent it
    // deletes the updater. The framework is started only after the updater is built.
    static Updater* const instance = [] {
        auto framework = std::make_shared<FeedUpdater>(FeedUpdater::configuredFeed(), mainBundleInfo());
        auto* updater = new Updater(Options{framework, mainBundleInfo(), defaultProbeTimeout, {}, {}}, qApp);
        framework->start();
        return updater;
    }();
    return *instance;
}

void Updater::checkForUpdates() {
    if (_checking) return;
    const auto feed = options.framework->feedAddress();
    // With no feed there is nothing to probe: the framework's own check runs, and _checking is
    // never set.
    if (!feed) {
        options.framework->checkForUpdates();
        return;
    }
    _checking = true;
    // The callback runs from the reply's finished signal, which is connected with this Updater as
    // context, so it can't run after the Updater is gone.
    probeFeed(*feed, [this](FeedProbeResult result) { finishCheck(result); });
}

QNetworkRequest Updater::probeRequest(const QUrl& feed, std::chrono::milliseconds timeout) {
    QNetworkRequest request(feed);
    // Always asks the network and stores nothing, so a cached answer can't hide a feed that has
    // gone or come back.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The time-out goes in as milliseconds: the 15-second default becomes 15000.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

FeedProbeResult Updater::classify(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status: not an HTTP answer, or the request failed before one came (network, time-out,
    // TLS, cancellation).
    if (!status.isValid()) return FeedProbeResult::failed;
    const int code = status.toInt();
    // 405 and 501 mean the server refuses HEAD but the address answers, so the full check goes
    // ahead. Example: 204 gives check, 410 gives upToDate, 500 gives failed.
    if ((code >= 200 && code <= 299) || code == 405 || code == 501) return FeedProbeResult::check;
    if (code == 404 || code == 410) return FeedProbeResult::upToDate;
    return FeedProbeResult::failed;
}

void Updater::probeFeed(const QUrl& feed, std::function<void(FeedProbeResult)> done) {
    QNetworkRequest request = probeRequest(feed, options.probeTimeout);
    if (options.tls) request.setSslConfiguration(*options.tls);
    QNetworkReply* reply = network.head(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // deleteLater frees the reply only after this handler returns, so classify can still read
        // it.
        reply->deleteLater();
        done(classify(*reply));
    });
}

void Updater::finishCheck(FeedProbeResult result) {
    // Cleared before the signal and the alert, so a slot, or the user after a blocking alert, can
    // start a new check.
    _checking = false;
    emit probeFinished(result);
    const QString name = appName();
    switch (result) {
        case FeedProbeResult::check:
            options.framework->checkForUpdates();
            break;
        case FeedProbeResult::upToDate:
            showAlert(
                tr("You’re up to date"),
                tr("%1 %2 is the newest version. %1 checks for updates on its own and will let you know when "
                   "there’s a new one.")
                    .arg(name, appVersion()));
            break;
        case FeedProbeResult::failed:
            showAlert(tr("Couldn’t check for updates"), tr("Check your internet connection and try again. %1 "
                                                           "also checks on its own about once a day.")
                                                            .arg(name));
            break;
    }
}

QString Updater::appName() const {
    // The display name first, then the bundle name, then a fixed fallback.
    if (auto name = bundleString(options.bundleInfo, QStringLiteral("CFBundleDisplayName"))) return *name;
    if (auto name = bundleString(options.bundleInfo, QStringLiteral("CFBundleName"))) return *name;
    return QStringLiteral("This app");
}

QString Updater::appVersion() const {
    return bundleString(options.bundleInfo, QStringLiteral("CFBundleShortVersionString")).value_or(QString());
}

void Updater::showAlert(const QString& title, const QString& message) {
    // An injected presenter, as in tests, replaces the message box entirely.
    if (options.showAlert) {
        options.showAlert(title, message);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, title, QMessageBox::NoButton);
    box.setInformativeText(message);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.show();
    box.raise();
    box.activateWindow();
    // exec blocks in a nested event loop until the box is closed.
    box.exec();
}

}  // namespace quillfern
