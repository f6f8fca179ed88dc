// Shared fixtures of the catalogue tests: feed builders and a loopback HTTP(S) server.
#pragma once

#include <QtTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "loomstead/MoreAppsSettings.hpp"

namespace testsupport {

inline QString maker() {
    return QString::fromLatin1(loomstead::makerSiteHost);
}
inline QString appStore() {
    return QString::fromLatin1(loomstead::appStoreHost);
}
inline QString store() {
    return QString::fromLatin1(loomstead::storeDomain);
}

// Override values are QJsonValues. Any string override equal to this text deletes the field
// instead of setting it.
inline const QString kRemove = QStringLiteral("<remove>");

// A valid entry; fields are replaced by the overrides, or removed where the override is kRemove.
inline QJsonObject entry(const QString& id, const QJsonObject& overrides = {}) {
    QJsonObject e{{"id", id},
                  {"name", "App " + id},
                  {"detail", "What " + id + " does."},
                  {"symbol", "doc.text"},
                  {"tint", "green"},
                  {"url", "https://" + maker() + "/mac/" + id}};
    // Keys that the base entry lacks are added, so an override can bring in extra fields:
    // entry("a", {{"tint", kRemove}, {"x", 1}}) drops tint and adds x.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value() == kRemove)
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    }
    return e;
}

// The schema defaults to 1. Compact JSON gives bytes that a server body or a file can hold as they
// are.
inline QByteArray feed(const QJsonArray& apps, qint64 schema = 1) {
    return QJsonDocument(QJsonObject{{"schema", schema}, {"apps", apps}}).toJson(QJsonDocument::Compact);
}

inline QByteArray feedOf(const QStringList& ids) {
    QJsonArray apps;
    for (const QString& id : ids) apps.append(entry(id));
    return feed(apps);
}

inline void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
}

// A missing or unreadable file gives an empty array, the same as an empty file.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl in a temporary folder
// and trusted by this process only.
struct TestCertificate {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;

    // This must succeed before a TestServer is built with the certificate, because the server and
    // every later client in the process start from the default configuration that this method
    // extends.
    bool make() {
        QProcess openssl;
        openssl.start(QStringLiteral(LOOMSTEAD_OPENSSL),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem"), "-days", "2",
                       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        // The wait is 30 seconds. A timeout, a failed start or a non-zero exit returns false with
        // nothing added to the default configuration.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return false;
        const auto certs = QSslCertificate::fromPath(dir.filePath("cert.pem"));
        if (certs.isEmpty()) return false;
        certificate = certs.first();
        QFile keyFile(dir.filePath("key.pem"));
        if (!keyFile.open(QIODevice::ReadOnly)) return false;
        key = QSslKey(&keyFile, QSsl::Ec);
        if (key.isNull()) return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(conf);
        return true;
    }
};

struct Request {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Matches the name without regard to case, and the first match wins. An absent header gives an
    // empty array, so has() is what tells an absent header from an empty one.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        }
        return {};
    }
    bool has(const QByteArray& name) const {
        for (const auto& [k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    }
};

struct Response {
    enum class Mode {
        normal,   // status, headers, body, close
        stall,    // never answer
        trickle,  // headers without a length, then one byte every 100 ms, never ending
        endless,  // headers without a length, then 64 KiB every few milliseconds, never ending
    };
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::normal;
};

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1, TLS when given a certificate.
class TestServer : public QObject {
public:
    // Called once per connection with the parsed request head. The default answers 200 with an
    // empty body.
    std::function<Response(const Request&)> handler = [](const Request&) { return Response{}; };
    QList<Request> requests;
    // Counts connections that disconnect after being answered, whichever side closes them. In
    // normal mode the server's own disconnectFromHost also ends up here.
    int closedByClient = 0;

    // With a certificate, every connection is TLS and peers are not asked for certificates. The
    // server's configuration starts from the process default.
    explicit TestServer(const TestCertificate* tls = nullptr) {
        if (tls) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(tls->certificate);
            conf.setPrivateKey(tls->key);
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(conf);
            server_ = ssl;
        } else {
            server_ = new QTcpServer(this);
        }
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &TestServer::accept);
        listening_ = server_->listen(QHostAddress::LocalHost);
        scheme_ = tls ? "https" : "http";
    }
    bool isListening() const { return listening_; }
    quint16 port() const { return server_->serverPort(); }
    QUrl url(const QString& path = QStringLiteral("/mac/more-apps.json"),
             const QString& host = "127.0.0.1") const {
        return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme_, host).arg(port()).arg(path));
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            // answered is shared with the data handler so that the disconnect handler can tell
            // whether this socket's request was served.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, answered] {
                if (*answered) ++closedByClient;
                socket->deleteLater();
            });
            auto onData = [this, socket, buffer, answered] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // Waits for the blank line that ends the head. Any request body is ignored, and
                // once the request is answered, further data is only buffered.
                if (end < 0 || *answered) return;
                *answered = true;
                answer(socket, parse(buffer->left(end)));
            };
            connect(socket, &QTcpSocket::readyRead, this, onData);
            // The request may have come in with the end of the handshake, before this connection.
            QTimer::singleShot(0, socket, onData);
        }
    }

    static Request parse(const QByteArray& head) {
        Request r;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return r;
    }

    void answer(QTcpSocket* socket, const Request& request) {
        // The request is recorded before the handler runs, so stalled requests are counted too.
        requests.append(request);
        const Response response = handler(request);
        if (response.mode == Response::Mode::stall) return;
        // The reason phrase is always "Status", and every reply closes its connection.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        for (const auto& [k, v] : response.headers) head += k + ": " + v + "\r\n";
        head += "Connection: close\r\n";
        if (response.mode == Response::Mode::normal) {
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
            socket->write(head + response.body);
            socket->disconnectFromHost();
            return;
        }
        // The streaming modes end the head with no Content-Length and ignore the response body, so
        // the reply only ends when the socket closes.
        socket->write(head + "\r\n");
        // Parented to the socket, so the timer goes away when the socket is deleted.
        auto* timer = new QTimer(socket);
        const bool trickle = response.mode == Response::Mode::trickle;
        timer->setInterval(trickle ? 100 : 2);
        connect(timer, &QTimer::timeout, socket, [socket, trickle] {
            // Writes only while less than 256 KiB is queued, so a client that reads slowly holds
            // back the endless stream instead of the socket's buffer growing without end.
            if (socket->bytesToWrite() < 256 * 1024) socket->write(QByteArray(trickle ? 1 : 64 * 1024, 'x'));
        });
        timer->start();
    }

    QTcpServer* server_ = nullptr;
    bool listening_ = false;
    QString scheme_;
};

}  // namespace testsupport
