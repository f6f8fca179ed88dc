// A feed fetch in flight when the application quits: it is aborted at once, caches nothing, and
// the process exits without waiting on the network. Apart from the other loader tests, since a
// quit leaves the process's requests refused for good.
#include "TestSupport.hpp"

#include "loomstead/MoreAppsLoader.hpp"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkProxy>

#include <cstring>

using namespace loomstead;
using namespace testsupport;
using namespace std::chrono_literals;

namespace {
constexpr char kChildFlag[] = "--fetch-and-quit";

// Time-outs far beyond any limit the tests set, so only the quit can end the request early.
MoreAppsLoader slowLoader(const QUrl& url, const QString& cacheDirectory) {
    auto s = std::make_shared<MoreAppsNetwork::Session>(MoreAppsNetwork::Settings{60s, 120s});
    return MoreAppsLoader(
        url, cacheDirectory, [] { return std::nullopt; }, [] { return std::chrono::system_clock::now(); },
        [s](const MoreAppsRequest& r) { return s->send(r); });
}

// The application that starts a fetch and quits while it waits: what the shell does at exit.
int fetchAndQuit(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const QStringList args = app.arguments();
    const auto loader = slowLoader(QUrl(args.value(2)), args.value(3));
    auto future = loader.fetch();
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    return app.exec();
}
}  // namespace

class QuitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void applicationExitsPromptlyWithAFetchInFlight() {
        TestServer server;
        server.handler = [](const Request&) { return Response{200, {}, {}, Response::Mode::stall}; };
        QTemporaryDir dir;
        const QString cache = dir.filePath("MoreApps");

        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), server.url().toString(), cache});
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 5000);
        const qint64 elapsed = clock.elapsed();
        const QByteArray errors = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        QVERIFY2(!errors.contains("QEventLoop"), errors.constData());
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(QFileInfo::exists(cache + "/" + MoreAppsLoader::metaFileName));  // the attempt counted
        QVERIFY(!QFileInfo::exists(cache + "/" + MoreAppsLoader::feedFileName));
    }

    // In process, last: afterwards this process refuses every request.
    void quitAbortsTheFetchAndRefusesNewOnes() {
        TestServer server;
        server.handler = [](const Request&) { return Response{200, {}, {}, Response::Mode::stall}; };
        QTemporaryDir dir;
        const auto loader = slowLoader(server.url(), dir.filePath("a"));
        auto future = loader.fetch();
        QTRY_COMPARE(server.requests.size(), 1);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 2000);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!future.result());
        QVERIFY(!QFileInfo::exists(loader.feedPath()));

        // One that starts after the quit never reaches the network.
        const auto late = slowLoader(server.url(), dir.filePath("b"));
        clock.restart();
        QVERIFY(!late.fetch().result());
        QVERIFY(clock.elapsed() < 1000);
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 1);
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return fetchAndQuit(argc, argv);
    QCoreApplication app(argc, argv);
    QuitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Quit.moc"
