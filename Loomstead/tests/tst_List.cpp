// The list model: which entries a host shows, where the list starts from, the process memo and
// the refresh.
#include "TestSupport.hpp"

#include "MoreAppsMemo.hpp"
#include "loomstead/MoreAppsList.hpp"

#include <QSignalSpy>

using namespace loomstead;
using namespace testsupport;

namespace {
// Only the id, the URL and the optional bundle id vary; name, description, symbol and tint are
// fixed. The visibleEntries cases need nothing else to tell entries apart.
MoreAppsEntry make(const QString& id, const QString& url, std::optional<QString> bundleId = std::nullopt) {
    return MoreAppsEntry(id, "N", "D", "doc", "blue", url, std::move(bundleId));
}
// Keeps the ids in list order, so each QCOMPARE checks both which entries pass the filter and the
// order they keep.
QStringList ids(const QList<MoreAppsEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out.append(e.id);
    return out;
}
// Host id is always "quillfern", with no separate utm source. By default it is a direct edition
// with the network allowed; each test flips only what it exercises.
MoreAppsConfig config(bool isDirect = true, std::optional<QString> bundleID = std::nullopt,
                      bool network = true) {
    return MoreAppsConfig("quillfern", std::nullopt, isDirect, std::move(bundleID), network);
}
}  // namespace

// The three shared pointers are rebuilt in init, so each test starts with no requests counted, no
// shipped copy and no network body.
class ListTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // This is shared with every loader's transport lambda, so the test can still read the count
    // after the list that made the request is gone.
    std::shared_ptr<int> requests;
    // What the bundled-copy callback returns. An empty optional means there is no shipped copy at
    // all.
    std::shared_ptr<std::optional<QByteArray>> shipped;
    // A null body makes the transport return nothing, which is a failed fetch. Any other body is
    // answered with status 200.
    std::shared_ptr<QByteArray> networkBody;

    // The lambdas capture the shared pointers by value, so setting shipped or networkBody after a
    // loader exists still changes what it sees. The clock is the real clock, not a fixed one.
    MoreAppsLoader loader() {
        return MoreAppsLoader(
            QUrl("https://127.0.0.1/mac/more-apps.json"), dir->filePath("MoreApps"),
            [s = shipped] { return *s; }, [] { return std::chrono::system_clock::now(); },
            [n = requests, body = networkBody](const MoreAppsRequest&) -> std::optional<MoreAppsReply> {
                // The count goes up before the body is checked, so failed fetches count too;
                // failedRefreshChangesNothing relies on this by expecting one request.
                ++*n;
                if (body->isNull()) return std::nullopt;
                return MoreAppsReply{*body, {true, 200, std::nullopt, {}}};
            });
    }
    // Writes the file at the same folder and name the loader reads as its cache. The mkpath is
    // needed because each test starts from an empty temporary folder.
    void writeCache(const QByteArray& data) {
        QVERIFY(QDir().mkpath(dir->filePath("MoreApps")));
        writeFile(dir->filePath("MoreApps/more-apps.json"), data);
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        requests = std::make_shared<int>(0);
        shipped = std::make_shared<std::optional<QByteArray>>();
        networkBody = std::make_shared<QByteArray>();
        // The memo lives for the whole process. Without this reset, a feed remembered by one test
        // would serve the lists of the next.
        moreAppsMemo().reset();
    }

    void configDefaultsUtmSourceToTheHost() {
        QCOMPARE(config().utmSource, QString("quillfern"));
        // An explicit utm source wins over the host id. Of the three pairs checked, networkAllowed
        // is false only for (true, false).
        QCOMPARE(MoreAppsConfig("a", QString("b"), true, std::nullopt, true).utmSource, QString("b"));
        QVERIFY(MoreAppsConfig::networkAllowed(false, false));
        QVERIFY(!MoreAppsConfig::networkAllowed(true, false));
        QVERIFY(MoreAppsConfig::networkAllowed(true, true));
        QVERIFY(MoreAppsConfig::networkAllowedByEntitlements());
    }

    void visibleEntries() {
        const QString site = "https://" + maker() + "/mac/x";
        const QString appStoreLink = "https://" + appStore() + "/app/x/id1";
        const QList<MoreAppsEntry> entries{make("one", site), make("quillfern", site),
                                           make("three", appStoreLink),
                                           make("twin", site, QString("com.vandrel.Quillfern")),
                                           make("other", appStoreLink, QString("com.other"))};
        // With host "quillfern", the entry whose id equals the host is dropped. "twin" stays
        // because the config gives no bundle id to match.
        QCOMPARE(ids(MoreAppsList::visibleApps(entries, config())),
                 (QStringList{"one", "three", "twin", "other"}));
        // Once the host's bundle id is given, the entry carrying the same bundle id is dropped as
        // well.
        QCOMPARE(ids(MoreAppsList::visibleApps(entries, config(true, QString("com.vandrel.Quillfern")))),
                 (QStringList{"one", "three", "other"}));
        // An App Store edition shows App Store links only.
        QCOMPARE(ids(MoreAppsList::visibleApps(entries, config(false))), (QStringList{"three", "other"}));
        // The comparison is exact.
        QCOMPARE(ids(MoreAppsList::visibleApps({make("Quillfern", site)}, config())),
                 QStringList{"Quillfern"});
    }

    void startsFromCacheThenShippedCopy() {
        *shipped = feedOf({"shipped"});
        {
            MoreAppsList list(config(), loader(), false);
            QCOMPARE(list.source(), MoreAppsSource::bundled);
            QCOMPARE(ids(list.apps()), QStringList{"shipped"});
        }
        // This cache holds an entry the validator rejects, so the list falls back to the shipped
        // copy rather than showing nothing.
        writeCache(feed({entry("cached", {{"tint", "Blue"}})}));
        QCOMPARE(MoreAppsList(config(), loader(), false).source(), MoreAppsSource::bundled);
        writeCache(feedOf({"cached", "quillfern"}));
        MoreAppsList list(config(), loader(), false);
        QCOMPARE(list.source(), MoreAppsSource::cache);
        // The cached feed wins over the shipped one, and the host's own entry is filtered out of
        // apps.
        QCOMPARE(ids(list.apps()), QStringList{"cached"});
        // The lists here were made with false as the third argument, and none of them filled the
        // memo.
        QVERIFY(!moreAppsMemo());
    }

    void nothingAvailable() {
        *shipped = QByteArray("not a feed");
        // There is no cache and the shipped bytes are not a feed: the list is empty with source
        // none, and that empty result is not memoised.
        MoreAppsList list(config(), loader(), true);
        QVERIFY(list.apps().isEmpty());
        QCOMPARE(list.source(), MoreAppsSource::none);
        QVERIFY(!moreAppsMemo());
    }

    void memoServesLaterListsWithoutReadingFiles() {
        writeCache(feedOf({"cached"}));
        MoreAppsList first(config(), loader(), true);
        QCOMPARE(first.source(), MoreAppsSource::cache);
        // The cache file is overwritten with junk after the first list. So a second list that
        // still shows "cached" proves it was served from the memo, not the file.
        writeCache("gone");
        MoreAppsList second(config(), loader(), true);
        QCOMPARE(second.source(), MoreAppsSource::cache);
        QCOMPARE(ids(second.apps()), QStringList{"cached"});
        // With false, the files are read again; the junk cache and the missing shipped copy leave
        // nothing.
        MoreAppsList fresh(config(), loader(), false);
        QCOMPARE(fresh.source(), MoreAppsSource::none);
    }

    void applyNotifiesOnlyOnChange() {
        MoreAppsList list(config(), loader(), false);
        QSignalSpy apps(&list, &MoreAppsList::appsChanged);
        QSignalSpy source(&list, &MoreAppsList::sourceChanged);
        const MoreAppsFeed f = MoreAppsValidator::decode(feedOf({"a", "b"}));
        // Applying the same feed and source twice signals only once.
        list.apply(f, MoreAppsSource::cache);
        list.apply(f, MoreAppsSource::cache);
        QCOMPARE(apps.size(), 1);
        QCOMPARE(source.size(), 1);
        // Only the host's own entry differs: what is shown is unchanged.
        list.apply(MoreAppsValidator::decode(feedOf({"a", "quillfern", "b"})), MoreAppsSource::network);
        QCOMPARE(apps.size(), 1);
        QCOMPARE(source.size(), 2);
    }

    void refreshWithoutNetworkSendsNothing() {
        *shipped = feedOf({"shipped"});
        *networkBody = feedOf({"fresh"});
        // The third config argument turns the network off, so refresh has to return an already
        // finished future.
        MoreAppsList list(config(true, std::nullopt, false), loader(), true);
        auto done = list.refresh();
        QVERIFY(done.isFinished());
        // The short wait gives any stray fetch time to reach the transport before the request
        // count is checked.
        QTest::qWait(50);
        QCOMPARE(*requests, 0);
        QCOMPARE(ids(list.apps()), QStringList{"shipped"});
    }

    void refreshAppliesANewFeedAndRemembersIt() {
        *shipped = feedOf({"shipped"});
        *networkBody = feedOf({"fresh", "quillfern"});
        MoreAppsList list(config(), loader(), false);
        QSignalSpy apps(&list, &MoreAppsList::appsChanged);
        auto done = list.refresh();
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(*requests, 1);
        QCOMPARE(list.source(), MoreAppsSource::network);
        QCOMPARE(ids(list.apps()), QStringList{"fresh"});
        QCOMPARE(apps.size(), 1);
        QVERIFY(moreAppsMemo());
        // The list itself reports network, but the memo records cache, because the fetched feed
        // now sits in the cache files.
        QCOMPARE(moreAppsMemo()->second, MoreAppsSource::cache);

        MoreAppsList later(config(), loader(), true);
        QCOMPARE(later.source(), MoreAppsSource::cache);
        QCOMPARE(ids(later.apps()), QStringList{"fresh"});
        // Within the day the next refresh asks nobody.
        auto again = later.refresh();
        QTRY_VERIFY(again.isFinished());
        QCOMPARE(*requests, 1);
    }

    void failedRefreshChangesNothing() {
        *shipped = feedOf({"shipped"});
        // networkBody stays null, so the one request fails. The list keeps the shipped copy and
        // the memo stays empty.
        MoreAppsList list(config(), loader(), false);
        auto done = list.refresh();
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(*requests, 1);
        QCOMPARE(list.source(), MoreAppsSource::bundled);
        QVERIFY(!moreAppsMemo());
    }

    void listGoneBeforeTheFetchEnds() {
        // The fetch runs to its end: its feed still serves the next list of the process.
        *networkBody = feedOf({"fresh"});
        auto* list = new MoreAppsList(config(), loader(), false);
        auto done = list->refresh();
        // The list is deleted while its refresh may still be running. The future must still finish
        // and leave its feed in the memo.
        delete list;
        QTRY_VERIFY(done.isFinished());
        QVERIFY(moreAppsMemo());
        QCOMPARE(moreAppsMemo()->second, MoreAppsSource::cache);
        QCOMPARE(ids(moreAppsMemo()->first.apps), (QStringList{"fresh"}));
    }
};

// The list model needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(ListTest)
#include "tst_List.moc"
