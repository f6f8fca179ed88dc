// The update check against a loopback HTTPS server the test starts and trusts: what each answer
// to the feed probe leads to, the guard against overlapping checks, the time-out and the alert
// texts; and the in-house framework's feed.
#include <QtTest>

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include "shell/FeedUpdater.hpp"
#include "shell/Updater.hpp"

using namespace quillfern;
using namespace std::chrono_literals;

namespace {

// Answers every request the same way: an HTTP status (with an optional body), text that is not
// HTTP, or nothing at all. Records each request's first line.
class LoopbackServer : public QObject {
public:
    // Each mode decides the reply at the moment a request's headers are complete. status sends a
    // status line and the body. notHttp sends a banner that is not an HTTP response. stall sends
    // nothing and leaves the connection open, so only the client's own time-out can end it.
    enum class Mode { status, notHttp, stall };
    // mode, status and body are read when each reply is built, not when the server is made. A test
    // can therefore change them between two checks on the same server, as
    // aSecondCheckWhileProbingIsIgnored does.
    Mode mode = Mode::status;
    int status = 200;
    QByteArray body;
    // Holds the first line of each request, in arrival order, for example "HEAD /feed.json
    // HTTP/1.1". A stalled request is recorded too.
    QStringList requests;

    // Serves TLS with the given certificate and key on a system-chosen loopback port. If listen
    // fails, QVERIFY records a failure and returns from the constructor.
    LoopbackServer(const QSslCertificate& certificate, const QSslKey& key) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // QSslServer queues a connection only after its TLS handshake, so each socket taken here
        // is already encrypted. The loop drains every queued connection, because one signal can
        // stand for several.
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) serve(socket);
        });
    }

    QUrl url(const QString& path = QStringLiteral("/feed.json")) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

private:
    // Each accepted socket deletes itself once it disconnects. Its reply is sent only after the
    // request's full header block has arrived, which may take several reads.
    void serve(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Data is kept per socket, because a request's headers can be split over several
            // readyRead signals. A request body is never waited for.
            QByteArray& pending = buffers[socket];
            pending += socket->readAll();
            // The blank line marks the end of the headers. Before it, the server waits for more
            // data.
            if (!pending.contains("\r\n\r\n")) return;
            requests << QString::fromLatin1(pending.left(pending.indexOf("\r\n")));
            // The buffer is dropped before replying, so the hash keeps no entry for a socket that
            // is about to be deleted.
            buffers.remove(socket);
            switch (mode) {
                // Returns before the flush and disconnect, so a stalled request gets neither an
                // answer nor a close.
                case Mode::stall:
                    return;
                case Mode::notHttp:
                    socket->write("SSH-2.0-not-a-web-server\r\n\r\n");
                    break;
                case Mode::status:
                    // A HEAD request gets the headers, including the Content-Length of the body,
                    // but no body bytes, as HEAD requires. Connection: close, together with the
                    // disconnect below, ends every exchange after one reply.
                    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) +
                                  " Whatever\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" +
                                  (requests.last().startsWith("HEAD") ? QByteArray() : body));
                    break;
            }
            // Written data is flushed before disconnectFromHost, so the reply is on its way before
            // the close begins.
            socket->flush();
            socket->disconnectFromHost();
        });
    }

    // The server is owned by value, so it stops listening when the LoopbackServer goes out of
    // scope at the end of each test.
    QSslServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
};

class FakeFramework final : public UpdateFramework {
public:
    std::optional<QUrl> feed;
    int starts = 0;
    int checks = 0;
    void start() override { ++starts; }
    std::optional<QUrl> feedAddress() const override { return feed; }
    void checkForUpdates() override { ++checks; }
};

// One recorded call of the Updater's alert callback.
struct Alert {
    QString title;
    QString message;
};

// JSON written with single quotes, for readable tables.
QByteArray json(const char* text) {
    // Every apostrophe becomes a double quote, for example {'version': '2'} becomes {"version":
    // "2"}. A table text can therefore hold no apostrophe of its own.
    return QByteArray(text).replace('\'', '"');
}

// The bundle keys the alert texts are built from, with version 1.0.0. frameworkChecks compares
// feed versions against this 1.0.0.
const QVariantMap bundle{{"CFBundleDisplayName", "Quillfern"},
                         {"CFBundleName", "quillfern"},
                         {"CFBundleShortVersionString", "1.0.0"}};

}  // namespace

// Every slot shares one self-signed certificate, made once in initTestCase. Each test starts its
// own LoopbackServer with it.
class UpdaterTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QSslCertificate certificate;
    QSslKey key;
    // The default configuration with its CA list replaced by the test certificate alone. Only
    // clients given this configuration accept the loopback server.
    QSslConfiguration trust;

    // An updater whose framework reads the server's feed and whose alerts are recorded.
    struct Check {
        // Shared with the Updater through Options, while the test keeps its own handle to read the
        // counters.
        std::shared_ptr<FakeFramework> framework = std::make_shared<FakeFramework>();
        // Filled by a lambda that captures this. A Check must therefore stay where it was built,
        // because a moved copy would leave the lambda writing into the old object.
        QList<Alert> alerts;
        std::unique_ptr<Updater> updater;
        Check(const QSslConfiguration& trust, std::optional<QUrl> feed, QVariantMap info = bundle,
              std::chrono::milliseconds timeout = Updater::defaultProbeTimeout) {
            // The feed is set before the Updater is constructed.
            framework->feed = std::move(feed);
            updater = std::make_unique<Updater>(
                Updater::Options{framework, std::move(info), timeout, trust,
                                 [this](const QString& title, const QString& message) {
                                     alerts.append({title, message});
                                 }});
        }
        // The spy is created only after checkForUpdates has been called. This works only because
        // probeFinished is emitted later, from the event loop; a signal sent during the call would
        // be missed. Returns false if nothing comes within 10 s.
        bool waitForProbe() {
            QSignalSpy done(updater.get(), &Updater::probeFinished);
            return done.wait(10000);
        }
    };

private slots:
    // Runs the openssl command line in the temporary folder to make a P-256 key and a certificate
    // valid for one day. The test fails if openssl can't be started, takes more than 30 s or exits
    // with a non-zero code.
    void initTestCase() {
        QVERIFY(folder.isValid());
        const QString certPath = folder.filePath("cert.pem");
        const QString keyPath = folder.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certPath});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile certFile(certPath), keyFile(keyPath);
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        certificate = QSslCertificate(&certFile, QSsl::Pem);
        // QSsl::Ec matches the -newkey ec key type above.
        key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        QVERIFY(!certificate.isNull() && !key.isNull());
        trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates({certificate});
    }

    // Maps each probe answer to its outcome. 200, 204, 405 and 501 hand over to the framework: one
    // framework check and no alert. 404 and 410 give the "up to date" alert. 500, 403 and a reply
    // that is not HTTP give the failure alert.
    void probeAnswers_data() {
        QTest::addColumn<LoopbackServer::Mode>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("frameworkChecks");
        QTest::addColumn<QString>("alertTitle");
        const auto status = LoopbackServer::Mode::status;
        QTest::newRow("200") << status << 200 << 1 << QString();
        QTest::newRow("204") << status << 204 << 1 << QString();
        QTest::newRow("405") << status << 405 << 1 << QString();
        QTest::newRow("501") << status << 501 << 1 << QString();
        QTest::newRow("404") << status << 404 << 0 << QString("You’re up to date");
        QTest::newRow("410") << status << 410 << 0 << QString("You’re up to date");
        QTest::newRow("500") << status << 500 << 0 << QString("Couldn’t check for updates");
        QTest::newRow("403") << status << 403 << 0 << QString("Couldn’t check for updates");
        // The status value 0 is unused here, because the server ignores status in notHttp mode.
        QTest::newRow("not HTTP") << LoopbackServer::Mode::notHttp << 0 << 0
                                  << QString("Couldn’t check for updates");
    }

    void probeAnswers() {
        QFETCH(LoopbackServer::Mode, mode);
        QFETCH(int, status);
        QFETCH(int, frameworkChecks);
        QFETCH(QString, alertTitle);
        LoopbackServer server(certificate, key);
        server.mode = mode;
        server.status = status;
        Check check(trust, server.url());

        // checking() is true right after the call and false after probeFinished. The probe is
        // asynchronous, and the flag covers exactly its lifetime.
        check.updater->checkForUpdates();
        QVERIFY(check.updater->checking());
        QVERIFY(check.waitForProbe());
        QVERIFY(!check.updater->checking());
        // Qt's HTTP client may retry a request whose answer was not HTTP; each try is the probe.
        QVERIFY(!server.requests.isEmpty());
        // Every request, retries included, must be a HEAD for /feed.json. The probe itself never
        // fetches the feed.
        for (const QString& request : server.requests) QCOMPARE(request, QString("HEAD /feed.json HTTP/1.1"));
        QCOMPARE(check.framework->checks, frameworkChecks);
        // A handover to the framework shows no alert of the wrapper's own. Any other outcome shows
        // exactly one alert.
        QCOMPARE(check.alerts.size(), alertTitle.isEmpty() ? 0 : 1);
        if (!alertTitle.isEmpty()) QCOMPARE(check.alerts.first().title, alertTitle);
    }

    // The alert texts follow these rules. CFBundleDisplayName is preferred over CFBundleName. A
    // missing version leaves an empty gap. Values that are not strings fall back to "This app". A
    // %2 in the name stays literal.
    void alertMessagesAreBuiltFromTheBundleKeys_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("upToDate");
        QTest::addColumn<QString>("failed");
        QTest::newRow("display name and version") << bundle
                                                  << "Quillfern 1.0.0 is the newest version. Quillfern "
                                                     "checks for updates on its own and will let you know "
                                                     "when there’s a new one."
                                                  << "Check your internet connection and try again. "
                                                     "Quillfern also checks on its own about once a day.";
        // With no version, "quillfern" + " " + "" + " is the newest version" leaves two spaces
        // before "is".
        QTest::newRow("name only, no version") << QVariantMap{{"CFBundleName", "quillfern"}}
                                               << "quillfern  is the newest version. quillfern checks for "
                                                  "updates on its own and will let you know when "
                                                  "there’s a new one."
                                               << "Check your internet connection and try again. quillfern "
                                                  "also checks on its own about once a day.";
        // The 7, the one-item string list and 1.5 are all rejected, so the name falls back to
        // "This app" and the version is empty.
        QTest::newRow("values that are not text") << QVariantMap{{"CFBundleDisplayName", 7},
                                                                 {"CFBundleName", QStringList{"x"}},
                                                                 {"CFBundleShortVersionString", 1.5}}
                                                  << "This app  is the newest version. This app checks for "
                                                     "updates on its own and will let you know when "
                                                     "there’s a new one."
                                                  << "Check your internet connection and try again. This app "
                                                     "also checks on its own about once a day.";
        // The name "A %2 B" appears unchanged, and the version 2 follows it once. Placeholders
        // inside a name are not filled in.
        QTest::newRow("markers in the name are kept")
            << QVariantMap{{"CFBundleDisplayName", "A %2 B"}, {"CFBundleShortVersionString", "2"}}
            << "A %2 B 2 is the newest version. A %2 B checks for updates on its own and will let you know "
               "when "
               "there’s a new one."
            << "Check your internet connection and try again. A %2 B also checks on its own about once a "
               "day.";
    }

    void alertMessagesAreBuiltFromTheBundleKeys() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, upToDate);
        QFETCH(QString, failed);
        // Port 1 is never contacted, because finishCheck is called directly, with no probe.
        Check check(trust, QUrl("https://127.0.0.1:1/"), info);
        // Each finishCheck call adds exactly one alert, in call order: first the up-to-date text,
        // then the failure text.
        check.updater->finishCheck(FeedProbeResult::upToDate);
        check.updater->finishCheck(FeedProbeResult::failed);
        QCOMPARE(check.alerts.size(), 2);
        QCOMPARE(check.alerts[0].message, upToDate);
        QCOMPARE(check.alerts[1].title, QString("Couldn’t check for updates"));
        QCOMPARE(check.alerts[1].message, failed);
    }

    // Checks the probe request itself: a 15 s default time-out, carried as transferTimeout in
    // milliseconds, with the cache bypassed. Then a stalled server with a 300 ms time-out must end
    // in the failure alert.
    void aStalledFeedFailsAtTheTimeOut() {
        QCOMPARE(Updater::defaultProbeTimeout, std::chrono::milliseconds(15s));
        const QNetworkRequest request =
            Updater::probeRequest(QUrl("https://127.0.0.1/feed"), Updater::defaultProbeTimeout);
        QCOMPARE(request.transferTimeout(), 15000);
        QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                 int(QNetworkRequest::AlwaysNetwork));
        // A default-built Updater's framework has no feed.
        QCOMPARE(Updater().framework().feedAddress(), std::nullopt);

        LoopbackServer server(certificate, key);
        server.mode = LoopbackServer::Mode::stall;
        Check check(trust, server.url(), bundle, 300ms);
        QElapsedTimer clock;
        clock.start();
        check.updater->checkForUpdates();
        QVERIFY(check.waitForProbe());
        // The lower bound of 250 ms leaves 50 ms of slack below the 300 ms time-out, yet still
        // shows that the probe waited instead of failing at once.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(check.framework->checks, 0);
        QCOMPARE(check.alerts.size(), 1);
        QCOMPARE(check.alerts.first().title, QString("Couldn’t check for updates"));
    }

    void anUntrustedServerFails() {
        LoopbackServer server(certificate, key);
        // The plain default configuration lacks the self-signed certificate, so the TLS handshake
        // fails. The result is the failure alert and no framework check.
        Check check(QSslConfiguration::defaultConfiguration(), server.url());
        check.updater->checkForUpdates();
        QVERIFY(check.waitForProbe());
        QCOMPARE(check.framework->checks, 0);
        QCOMPARE(check.alerts.size(), 1);
        QCOMPARE(check.alerts.first().title, QString("Couldn’t check for updates"));
    }

    // The stalled server holds the first probe open for its 500 ms time-out. A second call made
    // during that time must send nothing and add no alert.
    void aSecondCheckWhileProbingIsIgnored() {
        LoopbackServer server(certificate, key);
        server.mode = LoopbackServer::Mode::stall;
        Check check(trust, server.url(), bundle, 500ms);
        check.updater->checkForUpdates();
        check.updater->checkForUpdates();
        QVERIFY(check.waitForProbe());
        // A single recorded request proves that the second call never reached the network.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(check.alerts.size(), 1);

        // Once the probe has ended a new check goes ahead.
        server.mode = LoopbackServer::Mode::status;
        // Set before the next check. The server reads status when it replies.
        server.status = 200;
        check.updater->checkForUpdates();
        QVERIFY(check.waitForProbe());
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(check.framework->checks, 1);
    }

    // With no feed there is nothing to probe. The framework is called synchronously inside
    // checkForUpdates, and no probe starts or finishes.
    void withoutAFeedTheFrameworkChecksAtOnce() {
        Check check(trust, std::nullopt);
        QSignalSpy probes(check.updater.get(), &Updater::probeFinished);
        check.updater->checkForUpdates();
        QCOMPARE(check.framework->checks, 1);
        QVERIFY(!check.updater->checking());
        QVERIFY(check.alerts.isEmpty());
        QCOMPARE(probes.size(), 0);
    }

    void feedText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("version");  // empty: not a feed
        // A feed is accepted only if it is a JSON object with a string version made of dotted
        // numbers and an https page that has a host. Unknown members are ignored.
        QTest::newRow("feed") << json("{'version': '1.2.10', 'page': 'https://corvanel.example/q'}")
                              << "1.2.10";
        QTest::newRow("unknown members ignored")
            << json("{'version': '2', 'page': 'https://h/', 'notes': 1}") << "2";
        QTest::newRow("page not https") << json("{'version': '2', 'page': 'http://h/'}") << "";
        QTest::newRow("page without host") << json("{'version': '2', 'page': 'https:///x'}") << "";
        // A suffix such as -beta makes the version unreadable, so the whole text is rejected.
        QTest::newRow("version with a suffix") << json("{'version': '2.0-beta', 'page': 'https://h/'}") << "";
        // The version must be a JSON string. The number 2 is rejected.
        QTest::newRow("version a number") << json("{'version': 2, 'page': 'https://h/'}") << "";
        QTest::newRow("page missing") << json("{'version': '2'}") << "";
        QTest::newRow("not JSON") << QByteArray("<rss/>") << "";
        // Only a top-level object counts, even when the array holds a valid entry.
        QTest::newRow("array") << json("[{'version': '2', 'page': 'https://h/'}]") << "";
    }

    void feedText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, version);
        const auto release = FeedUpdater::readFeed(text);
        QCOMPARE(release.has_value(), !version.isEmpty());
        // The version text round-trips, for example "1.2.10" stays "1.2.10".
        if (release) QCOMPARE(release->version.toString(), version);
    }

    // Versions are compared with the bundle's 1.0.0. "1.10" is newer because its second part, 10,
    // is greater than 0. "1.0.0" and "0.9" are up to date. An empty object or a 500 answer fails,
    // even with a valid body.
    void frameworkChecks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FeedUpdater::Outcome>("outcome");
        const QByteArray newer =
            json("{'version': '1.10', 'page': 'https://corvanel.example/mac/quillfern'}");
        QTest::newRow("newer") << 200 << newer << FeedUpdater::Outcome::newer;
        QTest::newRow("same") << 200 << json("{'version': '1.0.0', 'page': 'https://h/'}")
                              << FeedUpdater::Outcome::upToDate;
        QTest::newRow("older") << 200 << json("{'version': '0.9', 'page': 'https://h/'}")
                               << FeedUpdater::Outcome::upToDate;
        QTest::newRow("not a feed") << 200 << QByteArray("{}") << FeedUpdater::Outcome::failed;
        QTest::newRow("server error") << 500 << newer << FeedUpdater::Outcome::failed;
    }

    void frameworkChecks() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(FeedUpdater::Outcome, outcome);
        LoopbackServer server(certificate, key);
        server.status = status;
        server.body = body;
        QList<FeedUpdater::Outcome> shown;
        // Built directly, with no Updater in front. Each outcome the framework would show is
        // appended to shown.
        FeedUpdater framework(FeedUpdater::Options{
            server.url(), bundle, trust,
            [&](FeedUpdater::Outcome o, const std::optional<Release>&) { shown.append(o); }});
        QSignalSpy finished(&framework, &FeedUpdater::checkFinished);

        // A scheduled check speaks up only about a newer version, and only once.
        framework.check(false);
        QVERIFY(finished.wait(10000));
        // In the "newer" row, shown still holds one entry after this second scheduled check, so
        // the same newer version is not announced twice.
        framework.check(false);
        QVERIFY(finished.wait(10000));
        // The framework fetches with GET, unlike the Updater's HEAD probe.
        QCOMPARE(server.requests.first(), QString("GET /feed.json HTTP/1.1"));
        QCOMPARE(shown,
                 outcome == FeedUpdater::Outcome::newer ? QList{outcome} : QList<FeedUpdater::Outcome>{});

        // Asked by the user, it always answers.
        shown.clear();
        framework.checkForUpdates();
        QVERIFY(finished.wait(10000));
        QCOMPARE(shown, QList{outcome});
    }

    // With no feed, the framework's start and scheduled check do nothing that can be seen. The
    // Updater then hands the menu command straight to the framework, which answers noFeed.
    void aBuildWithoutAFeedSaysWhereUpdatesComeFrom() {
        QList<FeedUpdater::Outcome> shown;
        auto framework = std::make_shared<FeedUpdater>(FeedUpdater::Options{
            std::nullopt, bundle, trust,
            [&](FeedUpdater::Outcome o, const std::optional<Release>&) { shown.append(o); }});
        QSignalSpy finished(framework.get(), &FeedUpdater::checkFinished);
        QList<Alert> wrapperAlerts;
        Updater updater(Updater::Options{framework, bundle, Updater::defaultProbeTimeout, trust,
                                         [&](const QString& title, const QString& message) {
                                             wrapperAlerts.append({title, message});
                                         }});

        // Nothing is scheduled and a scheduled check says nothing.
        framework->start();
        // No callback runs and no checkFinished is emitted, as the two checks below confirm.
        framework->check(false);
        QVERIFY(shown.isEmpty());
        QCOMPARE(finished.size(), 0);

        // The menu command: no probe, no network alert; the framework says where updates come from.
        updater.checkForUpdates();
        // Compared without waiting, so the noFeed outcome is delivered during
        // updater.checkForUpdates itself.
        QCOMPARE(shown, QList{FeedUpdater::Outcome::noFeed});
        QVERIFY(wrapperAlerts.isEmpty());
        QVERIFY(!updater.checking());
        // alert builds the title and message from the outcome, the optional release and the bundle
        // keys.
        const auto alert = FeedUpdater::alert(FeedUpdater::Outcome::noFeed, std::nullopt, bundle);
        QCOMPARE(alert.title, QString("Updates come from where Quillfern was installed"));
        QCOMPARE(alert.message, QString("This copy of Quillfern doesn’t check for updates itself. Get newer "
                                        "versions the way you got this one, for example from your system’s "
                                        "package manager."));
        QVERIFY(!alert.message.contains("internet connection"));
    }
};

// Creates the application object and runs the slots. The moc include is needed because
// UpdaterTest, with Q_OBJECT, is declared in this .cpp file.
QTEST_MAIN(UpdaterTest)
#include "tst_Updater.moc"
