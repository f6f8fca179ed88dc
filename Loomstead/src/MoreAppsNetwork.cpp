#include "loomstead/MoreAppsLoader.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace loomstead::MoreAppsNetwork {

namespace {
// Keeps no cookies and offers none.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Errors that stand for an HTTP status the server sent: the response is still a response.
bool isHttpStatusError(QNetworkReply::NetworkError e) {
    const int code = static_cast<int>(e);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

// The quit's word to one request. Events may no longer be delivered once the application object is
// gone, so the request polls a flag and is woken through its thread's dispatcher, which any thread
// may wake; it then aborts its reply itself, on the reply's own thread.
struct Canceller {
    std::atomic<bool> cancelled{false};
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
};

// The requests in flight, and whether the application has begun to quit. A request registers
// before it starts, so a quit either finds it here or is seen by it first.
struct InFlight {
    std::mutex mutex;
    QPointer<QCoreApplication> watched;
    bool quitting = false;
    std::set<Canceller*> requests;
};

InFlight& inFlight() {
    static InFlight state;
    return state;
}

void cancelAll() {
    auto& state = inFlight();
    const std::lock_guard lock(state.mutex);
    state.quitting = true;
    // Under the lock: a canceller leaves the set before its thread can drop its dispatcher.
    for (Canceller* c : state.requests) {
        c->cancelled = true;
        if (c->dispatcher) c->dispatcher->wakeUp();
    }
}

// Registers the request unless the application is quitting or has no event loop to run it in.
bool enter(Canceller* c) {
    watchApplicationQuit();
    auto& state = inFlight();
    const std::lock_guard lock(state.mutex);
    if (state.quitting || !state.watched || !c->dispatcher) return false;
    state.requests.insert(c);
    return true;
}

void leave(Canceller* c) {
    auto& state = inFlight();
    const std::lock_guard lock(state.mutex);
    state.requests.erase(c);
}
}  // namespace

void watchApplicationQuit() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto& state = inFlight();
    const std::lock_guard lock(state.mutex);
    if (state.watched == app) return;
    state.watched = app;
    state.quitting = false;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &cancelAll, Qt::DirectConnection);
}

Session::Session(Settings settings) : settings_(settings) {}

std::optional<MoreAppsReply> Session::send(const MoreAppsRequest& request) const {
    if (!QCoreApplication::instance()) return std::nullopt;
    // Gives a thread that Qt did not start its event dispatcher.
    const QEventLoop dispatcherFirst;
    Canceller canceller;
    if (!enter(&canceller)) return std::nullopt;
    // Leaves the set before this frame, and the canceller, go away.
    const std::unique_ptr<Canceller, void (*)(Canceller*)> registered(&canceller, &leave);

    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookies(&manager));
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkRequest r(request.url);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    auto idle = settings_.requestTimeout;
    if (request.timeout.count() > 0) idle = std::min(idle, request.timeout);
    r.setTransferTimeout(static_cast<int>(idle.count()));
    for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);

    const qsizetype limit = settings_.maxBodyBytes;
    QByteArray body;
    bool stopped = false;

    QNetworkReply* reply = manager.get(r);
    // Hold back what the socket may buffer ahead of us, so that the limit stops the transfer.
    reply->setReadBufferSize(64 * 1024);

    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply, [&] {
        stopped = true;
        reply->abort();
    });

    auto drain = [&] {
        while (!stopped && reply->bytesAvailable() > 0) {
            body += reply->read(limit + 1 - body.size());
            if (body.size() > limit) {
                stopped = true;
                reply->abort();
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            stopped = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    whole.start(settings_.resourceTimeout);
    while (!reply->isFinished()) {
        if (canceller.cancelled) {
            stopped = true;
            reply->abort();
            break;
        }
        canceller.dispatcher->processEvents(QEventLoop::WaitForMoreEvents |
                                            QEventLoop::ExcludeUserInputEvents);
    }
    whole.stop();
    drain();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<MoreAppsReply> result;
    if (!stopped && (error == QNetworkReply::NoError || (isHttpStatusError(error) && status.isValid()))) {
        MoreAppsReply out;
        out.body = std::move(body);
        out.response.isHTTP = status.isValid();
        out.response.statusCode = status.toInt();
        out.response.url = reply->url();
        for (const auto& pair : reply->rawHeaderPairs())
            out.response.headers.append({pair.first, pair.second});
        result = std::move(out);
    }
    // Nothing may call back into this frame once it returns.
    reply->disconnect();
    delete reply;
    return result;
}

const Session& sharedSession() {
    static const Session session;
    return session;
}

}  // namespace loomstead::MoreAppsNetwork
