// The feed loader against a loopback HTTPS server and injected transports: the daily check,
// conditional requests, status and final-URL rules, the size limit, time-outs and the cache files.
#include "TestSupport.hpp"

#include "loomstead/MoreAppsLoader.hpp"

#include <ferrowind/MainBundle.hpp>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkProxy>

using namespace loomstead;
using namespace testsupport;
using namespace std::chrono_literals;
using Meta = MoreAppsLoader::Meta;

namespace {
// A fixed instant, well after the reference date.
const MoreAppsLoader::TimePoint kNow = MoreAppsLoader::TimePoint(std::chrono::seconds(1'750'000'000));
// Converts kNow to the loader's reference seconds, which count from 2001-01-01 UTC: 1,750,000,000
// − 978,307,200 = 771,692,800.
double nowSeconds() {
    return MoreAppsLoader::referenceSeconds(kNow);
}

// A transport that records what it was asked and answers as told.
struct FakeTransport {
    // Both are shared with each transport copy handed to a loader, so requests recorded there and
    // answers set later meet the same objects the test reads.
    std::shared_ptr<QList<MoreAppsRequest>> sent = std::make_shared<QList<MoreAppsRequest>>();
    std::shared_ptr<std::optional<MoreAppsReply>> reply = std::make_shared<std::optional<MoreAppsReply>>();

    // The reply is read at call time and starts empty, so a fake that was never answered produces
    // a failed fetch.
    MoreAppsTransport transport() const {
        return [sent = sent, reply = reply](const MoreAppsRequest& r) {
            sent->append(r);
            return *reply;
        };
    }
    // The leading true marks the reply as an HTTP response (responsesThatAreNotUsable sends false
    // for "not an HTTP response"). A nullopt url means no final URL is recorded.
    void answer(int status, QByteArray body, HeaderList headers = {},
                std::optional<QUrl> url = std::nullopt) {
        *reply = MoreAppsReply{std::move(body), {true, status, std::move(url), std::move(headers)}};
    }
};

// A transport over a session with short time-outs, the way the default one sends.
MoreAppsTransport session(std::chrono::milliseconds wait = 2000ms, std::chrono::milliseconds whole = 5000ms) {
    // wait limits the gap while waiting for data, and whole limits the entire transfer (see
    // stalledServersTimeOut). The session is shared so every copy of the lambda sends through it.
    auto s = std::make_shared<MoreAppsNetwork::Session>(MoreAppsNetwork::Settings{wait, whole});
    return [s](const MoreAppsRequest& r) { return s->send(r); };
}

// Header names match case-insensitively. A missing header yields a null QByteArray, which
// conditionalHeadersOnlyWithAValidCachedCopy tests with isNull.
QByteArray header(const MoreAppsRequest& r, const QByteArray& name) {
    for (const auto& [k, v] : r.headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}
}  // namespace

class LoaderTest : public QObject {
    Q_OBJECT
    TestCertificate cert;
    std::unique_ptr<QTemporaryDir> dir;

    // The cache sits under "cache/MoreApps" so that cacheFailuresStillReturnTheFeed can block it
    // with a file named "cache". There is no shipped copy, and the clock is pinned to kNow so
    // checkedAt compares exactly.
    MoreAppsLoader loader(MoreAppsTransport transport,
                          QUrl url = QUrl("https://127.0.0.1/mac/more-apps.json")) {
        return MoreAppsLoader(
            std::move(url), dir->filePath("cache/MoreApps"), [] { return std::nullopt; }, [] { return kNow; },
            std::move(transport));
    }
    // A null feedBytes writes only the meta file, leaving no cached feed.
    void seedCache(const MoreAppsLoader& l, const QByteArray& feedBytes, const Meta& meta) {
        QVERIFY(QDir().mkpath(l.cacheDirectory));
        if (!feedBytes.isNull()) writeFile(l.feedPath(), feedBytes);
        writeFile(l.metaPath(), meta.toJson());
    }
    static Meta storedMeta(const MoreAppsLoader& l) {
        // A missing or unreadable meta file compares equal to a default Meta.
        return Meta::fromJson(readFile(l.metaPath())).value_or(Meta{});
    }

private slots:
    void initTestCase() {
        // With no proxy, loopback requests reach the test servers directly.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(cert.make(), "openssl could not make a test certificate");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // The rows make a fetch due unless checkedAt is a number less than 86400 seconds in the past:
    // 86399 is not due, 86400 is, and −1 (a second in the future) is. A missing or malformed meta
    // also counts as due.
    void dailyCheck_data() {
        QTest::addColumn<QByteArray>("meta");  // null: no file
        QTest::addColumn<bool>("due");
        auto checked = [](double s) { return Meta{std::nullopt, std::nullopt, nowSeconds() - s}.toJson(); };
        QTest::newRow("no meta file") << QByteArray() << true;
        QTest::newRow("meta not JSON") << QByteArray("checkedAt") << true;
        QTest::newRow("meta without checkedAt") << QByteArray("{\"etag\":\"a\"}") << true;
        QTest::newRow("checkedAt as text") << QByteArray("{\"checkedAt\":\"yesterday\"}") << true;
        QTest::newRow("a day less a second ago") << checked(86399) << false;
        QTest::newRow("an hour ago") << checked(3600) << false;
        QTest::newRow("exactly a day ago") << checked(86400) << true;
        QTest::newRow("a second in the future") << checked(-1) << true;
    }
    void dailyCheck() {
        QFETCH(QByteArray, meta);
        QFETCH(bool, due);
        FakeTransport fake;
        fake.answer(200, feedOf({"a"}));
        const auto l = loader(fake.transport());
        QVERIFY(QDir().mkpath(l.cacheDirectory));
        if (!meta.isNull()) writeFile(l.metaPath(), meta);
        QCOMPARE(l.isDue(), due);
        // When the fetch is not due, the meta must stay byte for byte as written and no feed file
        // may appear.
        const QByteArray metaBefore = readFile(l.metaPath());
        const auto result = l.fetchNow();
        QCOMPARE(fake.sent->size(), due ? 1 : 0);
        QCOMPARE(result.has_value(), due);
        if (!due) {
            QCOMPARE(readFile(l.metaPath()), metaBefore);
            QVERIFY(!QFileInfo::exists(l.feedPath()));
        }
    }

    void acceptedFeedOverHttpsIsCachedAsReceived() {
        TestServer server(&cert);
        QVERIFY(server.isListening());
        // The body is padded with whitespace. The validator accepts it, yet the cache file must
        // hold exactly the received bytes.
        const QByteArray body = "  " + feedOf({"one", "two"}) + "\n";
        server.handler = [&](const Request&) {
            return Response{
                200, {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 01 Jul 2025 10:00:00 GMT"}}, body};
        };
        const auto l = loader(session(), server.url());
        const auto feed = l.fetchNow();
        QVERIFY(feed);
        QCOMPARE(feed->apps.size(), 2);
        QCOMPARE(server.requests.size(), 1);
        const Request& r = server.requests.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QByteArray("/mac/more-apps.json"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QVERIFY(!r.has("If-None-Match"));
        QVERIFY(!r.has("If-Modified-Since"));
        QVERIFY(!r.has("Cookie"));
        QCOMPARE(readFile(l.feedPath()), body);
        QCOMPARE(storedMeta(l),
                 (Meta{QString("\"v1\""), QString("Tue, 01 Jul 2025 10:00:00 GMT"), nowSeconds()}));
        // The second fetch the same day goes nowhere.
        QVERIFY(!l.fetchNow());
        QCOMPARE(server.requests.size(), 1);
    }

    void refusedAnswersLeaveTheCacheAlone_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QJsonArray many;
        // 61 entries is one past the count the feed may hold.
        for (int i = 0; i < 61; ++i) many.append(entry(QStringLiteral("app-%1").arg(i)));
        QByteArray large = feedOf({"big"});
        // Pads the feed with spaces to exactly maxBytes + 1 bytes, one over the limit.
        large.append(QByteArray(MoreAppsValidator::maxBytes + 1 - large.size(), ' '));
        QTest::newRow("200 invalid") << 200 << feed({entry("a", {{"tint", "Blue"}})});
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("200 with 61 entries") << 200 << feed(many);
        QTest::newRow("200 of 262145 bytes") << 200 << large;
        QTest::newRow("404") << 404 << feedOf({"new"});
        QTest::newRow("500") << 500 << feedOf({"new"});
        QTest::newRow("204") << 204 << QByteArray();
    }
    void refusedAnswersLeaveTheCacheAlone() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestServer server(&cert);
        server.handler = [&](const Request&) { return Response{status, {{"ETag", "\"new\""}}, body}; };
        const auto l = loader(session(), server.url());
        const QByteArray cached = feedOf({"old"});
        // The last check was 90000 s ago, over a day, so the fetch is due.
        seedCache(l, cached, Meta{QString("\"old\""), std::nullopt, nowSeconds() - 90000});
        QVERIFY(!l.fetchNow());
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(readFile(l.feedPath()), cached);
        // After a refusal the feed and the old ETag stay as they were; the refused answer's ETag
        // "new" is not stored. Only checkedAt moves to now.
        QCOMPARE(storedMeta(l), (Meta{QString("\"old\""), std::nullopt, nowSeconds()}));
    }

    void notModifiedSendsTheValidatorsAndKeepsTheCache() {
        TestServer server(&cert);
        // The ETag "v2" sent on this 304 must not replace the stored "v1".
        server.handler = [](const Request&) { return Response{304, {{"ETag", "\"v2\""}}, {}}; };
        const auto l = loader(session(), server.url());
        const QByteArray cached = feedOf({"old"});
        seedCache(l, cached,
                  Meta{QString("\"v1\""), QString("Mon, 30 Jun 2025 08:00:00 GMT"), nowSeconds() - 86400});
        QVERIFY(!l.fetchNow());
        QCOMPARE(server.requests.size(), 1);
        const Request& r = server.requests.first();
        QCOMPARE(r.header("If-None-Match"), QByteArray("\"v1\""));
        QCOMPARE(r.header("If-Modified-Since"), QByteArray("Mon, 30 Jun 2025 08:00:00 GMT"));
        QCOMPARE(readFile(l.feedPath()), cached);
        QCOMPARE(storedMeta(l),
                 (Meta{QString("\"v1\""), QString("Mon, 30 Jun 2025 08:00:00 GMT"), nowSeconds()}));
    }

    void conditionalHeadersOnlyWithAValidCachedCopy() {
        FakeTransport fake;
        const auto l = loader(fake.transport());
        const Meta validators{QString("\"v1\""), QString("Mon, 30 Jun 2025 08:00:00 GMT"), std::nullopt};
        // The three cases are: validators with no cached feed, validators with a cached feed that
        // fails validation, and an ETag containing CR LF. None of them may send conditional
        // headers.
        seedCache(l, QByteArray(), validators);  // no cached feed
        l.fetchNow();
        seedCache(l, feed({entry("a", {{"tint", "Blue"}})}), validators);  // a cached feed that fails
        l.fetchNow();
        seedCache(l, feedOf({"a"}), Meta{QString("bad\r\nX-Injected: 1"), std::nullopt, std::nullopt});
        l.fetchNow();
        QCOMPARE(fake.sent->size(), 3);
        for (const MoreAppsRequest& r : *fake.sent) {
            QVERIFY(header(r, "If-None-Match").isNull());
            QVERIFY(header(r, "If-Modified-Since").isNull());
            QCOMPARE(header(r, "Accept"), QByteArray("application/json"));
            // Every request, conditional or not, carries the JSON Accept header, the loader's
            // request timeout and the feed URL.
            QCOMPARE(r.timeout, std::chrono::milliseconds(MoreAppsLoader::requestTimeout));
            QCOMPARE(r.url, l.feedURL);
        }
    }

    void finalUrlMustStayOnTheFeedHostOverHttps_data() {
        QTest::addColumn<QUrl>("finalURL");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same host") << QUrl("https://127.0.0.1/mac/more-apps.json") << true;
        // Only the scheme and host are held to the feed URL; port and path may differ.
        QTest::newRow("same host, other path and port") << QUrl("https://127.0.0.1:8443/feed") << true;
        QTest::newRow("another host") << QUrl("https://elsewhere.test/mac/more-apps.json") << false;
        QTest::newRow("plain http") << QUrl("http://127.0.0.1/mac/more-apps.json") << false;
        QTest::newRow("no scheme") << QUrl("//127.0.0.1/mac/more-apps.json") << false;
    }
    void finalUrlMustStayOnTheFeedHostOverHttps() {
        QFETCH(QUrl, finalURL);
        QFETCH(bool, accepted);
        FakeTransport fake;
        fake.answer(200, feedOf({"a"}), {}, finalURL);
        const auto l = loader(fake.transport());
        QCOMPARE(l.fetchNow().has_value(), accepted);
        // A refused final URL also leaves no feed file behind.
        QCOMPARE(QFileInfo::exists(l.feedPath()), accepted);
    }

    void responsesThatAreNotUsable() {
        FakeTransport fake;
        *fake.reply = MoreAppsReply{feedOf({"a"}), {false, 0, std::nullopt, {}}};
        auto l = loader(fake.transport());
        QVERIFY(!l.fetchNow());  // not an HTTP response

        // A fresh folder for each case means it starts with no meta file, so the fetch is due
        // again. The loader is rebuilt because it holds paths into the old folder.
        init();
        l = loader(
            [](const MoreAppsRequest&) -> std::optional<MoreAppsReply> { throw std::runtime_error("x"); });
        QVERIFY(!l.fetchNow());
        // A transport that throws still counts as the day's attempt.
        QCOMPARE(storedMeta(l).checkedAt, std::optional<double>(nowSeconds()));

        init();
        // An empty transport function also just yields no feed.
        l = loader(MoreAppsTransport{});
        QVERIFY(!l.fetchNow());
    }

    void realRedirects() {
        TestServer target(&cert);
        target.handler = [](const Request&) { return Response{200, {}, feedOf({"moved"})}; };
        TestServer plain;
        plain.handler = [](const Request&) { return Response{200, {}, feedOf({"plain"})}; };
        TestServer origin(&cert);
        QByteArray location;
        // location is captured by reference, so each case below sets where the origin redirects.
        origin.handler = [&](const Request&) { return Response{302, {{"Location", location}}, {}}; };

        // To another port of the same host over HTTPS: followed and accepted.
        location = target.url().toEncoded();
        auto l = loader(session(), origin.url());
        auto feed = l.fetchNow();
        QVERIFY(feed);
        QCOMPARE(feed->apps.first().id, QString("moved"));

        // Down to plain HTTP: refused.
        init();
        location = plain.url().toEncoded();
        l = loader(session(), origin.url());
        QVERIFY(!l.fetchNow());
        QVERIFY(!QFileInfo::exists(l.feedPath()));

        // To another host name over HTTPS: refused after the transfer.
        init();
        location = target.url("/mac/more-apps.json", "localhost").toEncoded();
        l = loader(session(), origin.url());
        QVERIFY(!l.fetchNow());
        QVERIFY(!QFileInfo::exists(l.feedPath()));
        // Two requests reached target, one from the first case and one here, so this redirect was
        // followed and rejected only afterwards. The plain-HTTP case never reached target.
        QCOMPARE(target.requests.size(), 2);
    }

    void bodyIsNeverReadPastTheLimit() {
        TestServer server(&cert);
        server.handler = [](const Request&) { return Response{200, {}, {}, Response::Mode::endless}; };
        // The whole-transfer limit is set to 20 s. A failure well under 5 s therefore comes from
        // the size limit, not a time-out.
        const auto l = loader(session(2000ms, 20000ms), server.url());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!l.fetchNow());
        QVERIFY2(clock.elapsed() < 5000, "the transfer should stop at the limit, not at a time-out");
        // The server sees the client close the connection, rather than the body running out.
        QTRY_COMPARE(server.closedByClient, 1);

        // A declared length over the limit stops at the headers.
        init();
        QByteArray large(MoreAppsValidator::maxBytes + 1, ' ');
        server.handler = [&](const Request&) { return Response{200, {}, large}; };
        const auto l2 = loader(session(), server.url());
        QVERIFY(!l2.fetchNow());
    }

    void stalledServersTimeOut() {
        TestServer server(&cert);
        server.handler = [](const Request&) { return Response{200, {}, {}, Response::Mode::stall}; };
        // The wait for data is 300 ms, so a stalled server fails the fetch well within 3 s.
        auto l = loader(session(300ms, 5000ms), server.url());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!l.fetchNow());
        QVERIFY2(clock.elapsed() < 3000, "the wait for data is limited");
        QCOMPARE(storedMeta(l).checkedAt, std::optional<double>(nowSeconds()));
        QVERIFY(!l.fetchNow());  // once a day, even after a failure
        QCOMPARE(server.requests.size(), 1);

        // Data that keeps coming slowly is stopped by the limit on the whole transfer.
        init();
        // The wait limit (1000 ms) is longer than the whole-transfer limit (800 ms), so the whole
        // limit ends this fetch. At least 700 ms must pass before it fails.
        server.handler = [](const Request&) { return Response{200, {}, {}, Response::Mode::trickle}; };
        l = loader(session(1000ms, 800ms), server.url());
        clock.restart();
        QVERIFY(!l.fetchNow());
        QVERIFY(clock.elapsed() >= 700);
        QVERIFY2(clock.elapsed() < 4000, "the whole transfer is limited");
    }

    void unreachableSiteCountsTheDaysAttempt() {
        quint16 closedPort = 0;
        {
            // The probe grabs a free port and closes it at the end of the block, so connecting
            // there is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        auto l = loader(session(),
                        QUrl(QStringLiteral("https://127.0.0.1:%1/mac/more-apps.json").arg(closedPort)));
        seedCache(l, feedOf({"old"}), Meta{QString("\"e\""), QString("lm"), nowSeconds() - 100000});
        QVERIFY(!l.fetchNow());
        // The stored validators survive the failed connection; only checkedAt advances, which
        // makes the loader not due.
        QCOMPARE(storedMeta(l), (Meta{QString("\"e\""), QString("lm"), nowSeconds()}));
        QVERIFY(!l.isDue());
    }

    void validatorsFollowTheLatestAcceptedResponse() {
        FakeTransport fake;
        // The accepted answer has no ETag, so the stored "old" ETag is cleared rather than kept.
        // The lowercase header name is still found.
        fake.answer(200, feedOf({"a"}), {{"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"}});
        const auto l = loader(fake.transport());
        seedCache(l, feedOf({"old"}), Meta{QString("\"old\""), QString("old"), std::nullopt});
        QVERIFY(l.fetchNow());
        QCOMPARE(storedMeta(l), (Meta{std::nullopt, QString("Tue, 01 Jul 2025 10:00:00 GMT"), nowSeconds()}));
    }

    void headerValues_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << QByteArray("\"abc\"") << true;
        QTest::newRow("weak") << QByteArray("W/\"abc\"") << true;
        // The rows allow 1 to 200 characters. Quotes and the weak "W/" prefix pass, while an empty
        // value, non-ASCII bytes, a tab or DEL do not.
        QTest::newRow("200 characters") << QByteArray(200, 'e') << true;
        QTest::newRow("201 characters") << QByteArray(201, 'e') << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("non-ASCII") << QByteArray("\"caf\xc3\xa9\"") << false;
        QTest::newRow("tab") << QByteArray("a\tb") << false;
        QTest::newRow("delete") << QByteArray("a\x7f") << false;
    }
    void headerValues() {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        MoreAppsResponse response{true, 200, std::nullopt, {{"Server", "x"}, {"etag", value}}};
        // The lookup ignores name case: "etag" in the response answers "ETag". The value comes
        // back as a Latin-1 string.
        const auto got = MoreAppsLoader::headerValue(response, "ETag");
        QCOMPARE(got.has_value(), usable);
        if (usable) QCOMPARE(*got, QString::fromLatin1(value));
        QVERIFY(!MoreAppsLoader::headerValue(response, "Last-Modified"));
    }

    void cacheFailuresStillReturnTheFeed() {
        FakeTransport fake;
        fake.answer(200, feedOf({"a"}), {{"ETag", "\"new\""}});
        // The cache folder cannot be made: a file stands where a parent folder should be.
        writeFile(dir->filePath("cache"), "file");
        auto l = loader(fake.transport());
        QVERIFY(l.fetchNow());

        // The feed file cannot be replaced: the validators stay as they were.
        init();
        l = loader(fake.transport());
        seedCache(l, QByteArray(), Meta{QString("\"old\""), std::nullopt, std::nullopt});
        // A folder at the feed path stops the feed file being replaced. The meta then keeps "old"
        // rather than the answer's ETag, but checkedAt still advances.
        QVERIFY(QDir().mkpath(l.feedPath()));
        QVERIFY(l.fetchNow());
        QCOMPARE(storedMeta(l), (Meta{QString("\"old\""), std::nullopt, nowSeconds()}));
    }

    void metaFileForm() {
        const Meta meta{QString("\"e\""), std::nullopt, 773000000.25};
        const QJsonObject o = QJsonDocument::fromJson(meta.toJson()).object();
        // Absent fields are left out of the JSON; lastModified is missing here.
        QCOMPARE(o.keys(), (QStringList{"checkedAt", "etag"}));
        QCOMPARE(o.value("checkedAt").toDouble(), 773000000.25);
        QCOMPARE(Meta::fromJson(meta.toJson()), meta);
        QCOMPARE(Meta::fromJson("{}"), Meta{});
        // An etag of the wrong type makes the whole meta unreadable, whereas "{}" reads as a
        // default Meta.
        QVERIFY(!Meta::fromJson("{\"etag\":5}"));
        // Seconds count from 2001-01-01 00:00:00 UTC.
        QCOMPARE(MoreAppsLoader::referenceSeconds(MoreAppsLoader::TimePoint(std::chrono::seconds(978307200))),
                 0.0);
    }

    void localCopiesAndDefaults() {
        FakeTransport fake;
        auto l = loader(fake.transport());
        // loadLocal prefers a valid cache, then the shipped copy, then none; a broken cache falls
        // back to the shipped copy.
        QCOMPARE(l.loadLocal().second, MoreAppsSource::none);
        l.bundled = [] { return std::optional<QByteArray>(feedOf({"shipped"})); };
        QCOMPARE(l.loadLocal().second, MoreAppsSource::bundled);
        QVERIFY(QDir().mkpath(l.cacheDirectory));
        writeFile(l.feedPath(), feedOf({"cached"}));
        const auto [feed, source] = l.loadLocal();
        QCOMPARE(source, MoreAppsSource::cache);
        QCOMPARE(feed->apps.first().id, QString("cached"));
        writeFile(l.feedPath(), "broken");
        QCOMPARE(l.loadLocal().second, MoreAppsSource::bundled);

        // The shipped copy passes the rules it will be held to.
        const auto shipped = MoreAppsLoader::defaultBundled();
        QVERIFY(shipped);
        QVERIFY(MoreAppsValidator::decode(*shipped).apps.size() >= 1);

        QCOMPARE(MoreAppsLoader::defaultFeedURL().toString(), "https://" + maker() + "/mac/more-apps.json");
        // The cache folder is the bundle id set in main, placed under the XDG_CACHE_HOME that main
        // points at a temporary folder.
        QCOMPARE(MoreAppsLoader::defaultCacheDirectory(),
                 qEnvironmentVariable("XDG_CACHE_HOME") + "/com.vandrel.Quillfern/MoreApps");

        for (auto s :
             {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled, MoreAppsSource::none})
            QCOMPARE(moreAppsSourceFromText(toText(s)), std::optional<MoreAppsSource>(s));
        QCOMPARE(toText(MoreAppsSource::bundled), QString("bundled"));
        // Source names round-trip in lower case, and the match is case-sensitive.
        QVERIFY(!moreAppsSourceFromText("Cache"));
    }
};

int main(int argc, char** argv) {
    // Nothing of the tests may land in the real cache folder.
    QTemporaryDir cacheHome;
    // This is set before the application and tests start, so defaultCacheDirectory resolves inside
    // cacheHome.
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    // Sets the bundle id that defaultCacheDirectory builds its folder name from.
    ferrowind::MainBundle::set({QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en")}, true});
    QCoreApplication app(argc, argv);
    LoaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Loader.moc"
