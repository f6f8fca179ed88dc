#include "loomstead/MoreAppsLoader.hpp"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
}  // namespace

Session::Session(Settings settings) : settings_(settings) {}

std::optional<MoreAppsReply> Session::send(const MoreAppsRequest& request) const {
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

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    whole.start(settings_.resourceTimeout);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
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
