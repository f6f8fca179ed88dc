// The catalogue's views and window, in English: rows, links and their campaign query, texts,
// icons and tints, the full-list row and the one window.
#include "TestSupport.hpp"
#include "ViewSupport.hpp"

#include "MoreAppsMemo.hpp"
#include "loomstead/MoreAppsListView.hpp"

#include <ferrowind/MainBundle.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

using namespace loomstead;
using namespace testsupport;
using namespace viewsupport;

// Registered as the https handler through its open slot, it records each link the views ask to
// open instead of launching a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {
// The campaign members every campaign link ends with after utm_source; the full-list link adds
// utm_content=all after them.
const QString kCampaign = "&utm_medium=mac-app&utm_campaign=more-apps";

// Found by type, the rows include SeeAllMacAppsRow, so counts include the full-list row.
QList<MoreAppsLinkButton*> rows(const MoreAppsListView& view) {
    return view.findChildren<MoreAppsLinkButton*>();
}
// Entry rows are looked up by objectName, which the view sets to the entry id.
MoreAppsLinkButton* row(const MoreAppsListView& view, const QString& id) {
    return view.findChild<MoreAppsLinkButton*>(id);
}
QString label(const QWidget* w, const char* name) {
    const auto* l = w->findChild<QLabel*>(name);
    return l ? l->text() : QString("<none>");
}
// The darkest pixel a widget paints: the colour of its text's strokes.
QColor darkest(QWidget* w) {
    // Starting from white and keeping the lowest lightness, the scan finds the strokes of the
    // text, as long as the widget paints on a light background.
    const QImage image = w->grab().toImage();
    QColor best = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < best.lightness()) best = c;
        }
    }
    return best;
}
}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Shared with each loader's request function, so a test can count requests after the loader
    // has been moved into the list.
    std::shared_ptr<int> requests = std::make_shared<int>(0);

    // A list filled from the given feed, as its cached copy.
    MoreAppsList* listOf(const QByteArray& feedBytes, MoreAppsConfig config, QObject* owner) {
        // Each call replaces the temporary directory, which removes the previous one; the feed is
        // written where the loader finds its cached copy, and the request function only counts and
        // returns nothing, so no fetch ever succeeds.
        dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir->filePath("c"));
        writeFile(dir->filePath("c/more-apps.json"), feedBytes);
        MoreAppsLoader loader(
            QUrl("https://127.0.0.1/mac/more-apps.json"), dir->filePath("c"), [] { return std::nullopt; },
            [] { return std::chrono::system_clock::now(); },
            [n = requests](const MoreAppsRequest&) -> std::optional<MoreAppsReply> {
                ++*n;
                return std::nullopt;
            });
        // The list is parented to owner, or to nothing when a window takes it.
        return new MoreAppsList(std::move(config), std::move(loader), false, owner);
    }
    // isDirect false gives the store-only edition, utm is the campaign source, and network true is
    // what lets showing the view send a request.
    static MoreAppsConfig quillfern(bool isDirect = true, QString utm = "quillfern", bool network = false) {
        return MoreAppsConfig("quillfern", utm, isDirect, QString("com.vandrel.Quillfern"), network);
    }
    // The first and last entries carry the host's own id and bundleId and are hidden; site has
    // markup in its name; shop uses store(), an unknown symbol and mint; appstore uses appStore().
    static QByteArray sampleFeed() {
        return feed({entry("quillfern"), entry("site", {{"name", "Site <b>App</b>"}}),
                     entry("shop", {{"url", "https://" + store() + "/buy/shop"},
                                    {"symbol", "no.such.symbol"},
                                    {"tint", "mint"}}),
                     entry("appstore", {{"url", "https://" + appStore() + "/app/x/id1"}, {"tint", "blue"}}),
                     entry("twin", {{"bundleId", "com.vandrel.Quillfern"}})});
    }

private slots:
    // Resets the shared memo before each test so no test sees what another left there.
    void init() { moreAppsMemo().reset(); }

    // Maker links get utm_source from the config plus the campaign members; appStore() and store()
    // links stay as the feed gives them; the name label is plain text, so markup is shown
    // literally.
    void rowsLinksAndLabels() {
        QCOMPARE(moduleLanguage(), QString("en"));
        QObject owner;
        MoreAppsListView view(listOf(sampleFeed(), quillfern(), &owner));
        const auto all = rows(view);
        QCOMPARE(all.size(), 4);  // site, shop, appstore, then the full list
        QVERIFY(!row(view, "quillfern"));
        QVERIFY(!row(view, "twin"));
        QVERIFY(qobject_cast<SeeAllMacAppsRow*>(all.last()));

        auto* site = row(view, "site");
        QCOMPARE(site->link.toString(), "https://" + maker() + "/mac/site?utm_source=quillfern" + kCampaign);
        QCOMPARE(site->accessibleName(), "Opens Site <b>App</b> on " + maker());
        QCOMPARE(site->accessibleDescription(), QString("What site does."));
        QCOMPARE(label(site, "name"), QString("Site <b>App</b>"));
        QCOMPARE(site->findChild<QLabel*>("name")->textFormat(), Qt::PlainText);

        auto* appstore = row(view, "appstore");
        QCOMPARE(appstore->link, QUrl("https://" + appStore() + "/app/x/id1"));
        QVERIFY(appstore->accessibleName().endsWith(" in the App Store"));

        auto* shop = row(view, "shop");
        QCOMPARE(shop->link, QUrl("https://" + store() + "/buy/shop"));
        QCOMPARE(shop->accessibleName(), QString("Opens App shop in your browser"));
        // An unknown symbol falls back to app.fill, and an entry with no symbol override keeps
        // doc.text.
        QCOMPARE(shop->findChild<QWidget*>("tile")->property("symbol").toString(), QString("app.fill"));
        QCOMPARE(shop->findChild<QWidget*>("tile")->property("tint").value<QColor>(), tintColor("mint"));
        QCOMPARE(site->findChild<QWidget*>("tile")->property("symbol").toString(), QString("doc.text"));

        auto* all_ = qobject_cast<SeeAllMacAppsRow*>(all.last());
        QCOMPARE(all_->link.toString(),
                 "https://" + maker() + "/mac?utm_source=quillfern" + kCampaign + "&utm_content=all");
        QCOMPARE(label(all_, "name"), "See all Mac apps on " + maker());
        QCOMPARE(label(&view, "footer"),
                 "App Store apps open in the App Store; the others open on " + maker() + ".");
    }

    void clickingARowOpensItsLink() {
        UrlCatcher catcher;
        // The handler is set before the clicks and removed after, so exactly these two clicks are
        // recorded, in order.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QObject owner;
        MoreAppsListView view(listOf(sampleFeed(), quillfern(), &owner));
        view.resize(440, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(row(view, "appstore"), Qt::LeftButton);
        QTest::mouseClick(view.findChild<SeeAllMacAppsRow*>(), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.first(), QUrl("https://" + appStore() + "/app/x/id1"));
        QCOMPARE(catcher.opened.last(), SeeAllMacAppsRow::url("quillfern"));
    }

    void rowTextsKeepTheirColours() {
        // The description is drawn in the secondary colour and the arrow in the accent colour,
        // not in the row button's own text colour.
        QObject owner;
        MoreAppsListView view(listOf(sampleFeed(), quillfern(), &owner));
        view.resize(440, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* site = row(view, "site");
        const QColor name = darkest(site->findChild<QLabel*>("name"));
        const QColor detail = darkest(site->findChild<QLabel*>("detail"));
        // The detail must be more than 60 lightness units lighter than the name.
        QVERIFY2(detail.lightness() > name.lightness() + 60,
                 qPrintable(detail.name() + " vs " + name.name()));
        const QColor accent = view.palette().color(QPalette::Highlight);
        const QColor arrow = darkest(site->findChild<QLabel*>("arrow.up.forward.app"));
        // The arrow's hue must lie within 20 of the highlight colour and its saturation above 60,
        // so it cannot pass as grey.
        QVERIFY2(qAbs(arrow.hue() - accent.hue()) < 20 && arrow.saturation() > 60, qPrintable(arrow.name()));
    }

    // A source with a capital letter is not usable: entry links lose their whole query, and the
    // full-list link falls back to utm_source=mac-app; a source starting with a hyphen falls back
    // the same way.
    void unusableCampaignSource() {
        QObject owner;
        MoreAppsListView view(listOf(sampleFeed(), quillfern(true, "Quillfern"), &owner));
        QCOMPARE(row(view, "site")->link, QUrl("https://" + maker() + "/mac/site"));
        QVERIFY(view.findChild<SeeAllMacAppsRow*>()->link.query().startsWith("utm_source=mac-app&"));
        QCOMPARE(SeeAllMacAppsRow::url("-x").query(), "utm_source=mac-app" + kCampaign + "&utm_content=all");
    }

    // With isDirect false only the appStore() entry gets a row, there is no full-list row, and the
    // footer changes to match.
    void appStoreEdition() {
        QObject owner;
        MoreAppsListView view(listOf(sampleFeed(), quillfern(false), &owner));
        const auto all = rows(view);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first()->objectName(), QString("appstore"));
        QVERIFY(!view.findChild<SeeAllMacAppsRow*>());
        QCOMPARE(label(&view, "footer"), QString("Each one opens in the App Store."));
    }

    void onlyLinksThatPassAreShown() {
        // A host may hand the list any feed; a link that breaks the rule gets no row.
        QObject owner;
        auto* list = listOf(feedOf({"ok"}), quillfern(), &owner);
        MoreAppsListView view(list);
        // apply replaces the rows from a feed that never went through decode, so the link rule is
        // applied again when rows are built.
        list->apply(
            MoreAppsFeed(1, {MoreAppsEntry("bad", "B", "D", "doc", "red", "http://" + maker() + "/x"),
                             MoreAppsEntry("evil", "E", "D", "doc", "red", "https://evil.test/x"),
                             MoreAppsEntry("good", "G", "D", "doc", "red", "https://" + maker() + "/g")}),
            MoreAppsSource::network);
        QVERIFY(!row(view, "bad"));
        QVERIFY(!row(view, "evil"));
        QVERIFY(row(view, "good"));
        // linkURL returns nothing for a link the rule refuses, such as a javascript: link.
        QVERIFY(!MoreAppsEntry("e", "E", "D", "doc", "red", "javascript:alert(1)").linkURL("quillfern"));
    }

    void tintsAndSymbols() {
        // Unknown tint names fall back to blue, lookup ignores case, and each other listed tint
        // differs from blue.
        QCOMPARE(tintColor("blue"), tintColor("no-such-tint"));
        QCOMPARE(tintColor("Blue"), tintColor("blue"));
        QVERIFY(tintColor("red") != tintColor("blue"));
        for (const QString& name : MoreAppsValidator::tintNames()) {
            if (name != "blue") QVERIFY2(tintColor(name) != tintColor("blue"), qPrintable(name));
        }
        QCOMPARE(rowIconName("doc.text"), QString("doc.text"));
        // Unknown symbols fall back to app.fill, as the shop row showed.
        QCOMPARE(rowIconName("no.such.symbol"), QString("app.fill"));
    }

    // With the longest name the feed allows and long unbroken words in the descriptions, the rows
    // wrap inside the fixed window: every arrow stays in it and the group keeps its margins.
    void longWordsWrapInsideTheWindow() {
        // 40 letters is the longest name the feed rule allows, and with no space it can only be
        // broken, not wrapped at a word.
        const QString longest(40, QLatin1Char('W'));
        const QByteArray bytes = feed(
            {entry("longest",
                   {{"name", longest}, {"detail", "One token " + QString(60, 'x') + " in a sentence."}}),
             entry("unbroken", {{"name", "Unbroken"}, {"detail", QString(120, 'M')}, {"tint", "orange"}}),
             entry("words",
                   {{"name", "Keelmark"},
                    {"detail", "Shows which keyboard shortcuts each open app offers, grouped by menu."},
                    {"symbol", "keyboard"},
                    {"tint", "indigo"}})});
        auto window = catalogueWindow(listOf(bytes, quillfern(), nullptr));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), QSize(440, 400));
        checkRowsFit(window.get());
        // Wrapped, the rows still fit the window's height: nothing to scroll.
        QVERIFY(!window->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
        // The long name is one word broken over lines, not elided: all 40 letters are still there.
        auto* name = row(*window->findChild<MoreAppsListView*>(), "longest")->findChild<QLabel*>("name");
        QCOMPARE(name->text(), longest);
        // A height of at least two text lines shows the name was wrapped and not elided.
        QVERIFY(name->height() >= 2 * name->fontMetrics().height());
        saveScreenshot(window.get(), "catalogue-en-overflow");
    }

    void busyListFitsAndScrollsDownOnly() {
        // Fourteen entries are more than the fixed window shows, so the scroll bar must appear;
        // green appears twice, so tints need not be unique.
        const QStringList symbols{"doc.text", "keyboard",   "terminal", "globe",  "folder",
                                  "photo",    "music.note", "calendar", "clock",  "gearshape",
                                  "hammer",   "lock",       "envelope", "printer"};
        const QStringList tints{"red",  "orange", "yellow", "green", "mint",  "teal", "cyan",
                                "blue", "indigo", "purple", "pink",  "brown", "gray", "green"};
        QJsonArray apps;
        for (int i = 0; i < symbols.size(); ++i)
            apps.append(entry(QString("app-%1").arg(i), {{"name", QString("App number %1").arg(i + 1)},
                                                         {"detail", "Does the one small thing it does well."},
                                                         {"symbol", symbols[i]},
                                                         {"tint", tints[i]}}));
        auto window = catalogueWindow(listOf(feed(apps), quillfern(), nullptr));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The view holds one row per entry plus the full-list row.
        QCOMPARE(rows(*window->findChild<MoreAppsListView*>()).size(), symbols.size() + 1);
        QVERIFY(window->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
        checkRowsFit(window.get());
        for (int i = 0; i < symbols.size(); ++i) {
            auto* tile = row(*window->findChild<MoreAppsListView*>(), QString("app-%1").arg(i))
                             ->findChild<QWidget*>("tile");
            QCOMPARE(tile->property("symbol").toString(), symbols[i]);
        }
        saveScreenshot(window.get(), "catalogue-en-busy");
    }

    // Every tile draws its symbol in white over its tint: the glyph's pixels are white, and two
    // different symbols on the same tint give different tiles.
    void tilesDrawTheirSymbols() {
        const QByteArray bytes = feed({entry("a", {{"symbol", "keyboard"}, {"tint", "indigo"}}),
                                       entry("b", {{"symbol", "doc.text"}, {"tint", "indigo"}}),
                                       entry("c", {{"symbol", "no.such.symbol"}, {"tint", "indigo"}})});
        auto window = catalogueWindow(listOf(bytes, quillfern(), nullptr));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Grabs the tile of the entry with the given id as an image.
        auto tile = [&](const char* id) {
            return row(*window->findChild<MoreAppsListView*>(), id)
                ->findChild<QWidget*>("tile")
                ->grab()
                .toImage();
        };
        const QImage a = tile("a"), b = tile("b"), c = tile("c");
        QVERIFY(a != b);
        QVERIFY(a != c && b != c);
        for (const QImage& image : {a, b, c}) {
            // The glyph's 18-point square in the middle of the tile, in device pixels.
            const int from = int(9 * image.devicePixelRatio()), to = int(27 * image.devicePixelRatio());
            int white = 0;
            for (int y = from; y < to; ++y)
                for (int x = from; x < to; ++x) white += QColor(image.pixel(x, y)).lightness() > 245;
            QVERIFY2(white > 20, qPrintable(QString::number(white)));
        }
    }

    void texts() {
        QCOMPARE(MoreAppsListView::title(), QString("More Mac Apps"));
        QCOMPARE(MoreAppsListView::menuTitle(), QString("More Mac Apps\u2026"));
        QCOMPARE(MoreAppsListView::aboutLine("Quillfern"),
                 QString("Quillfern is made by Corvanel, who also make other small Mac apps."));
        QCOMPARE(linkAccessibilityLabel(LinkKind::browser, "X"), QString("Opens X in your browser"));
    }

    // Network is enabled in this config; the first show sends one request, which the failing
    // request function only counts.
    void showingTheListRefreshesIt() {
        QObject owner;
        auto* list = listOf(feedOf({"a"}), quillfern(true, "quillfern", true), &owner);
        MoreAppsListView view(list);
        const int before = *requests;
        view.show();
        QTRY_COMPARE(*requests, before + 1);
        view.hide();
        view.show();
        // The first attempt counted for the day: showing again asks nobody.
        QTest::qWait(100);
        QCOMPARE(*requests, before + 1);
    }

    void oneWindowForTheProcess() {
        // The default cache directory lies under XDG_CACHE_HOME, which main points at a temporary
        // directory.
        QCOMPARE(MoreAppsLoader::defaultCacheDirectory(),
                 qEnvironmentVariable("XDG_CACHE_HOME") + "/com.vandrel.Quillfern/MoreApps");
        QWidget* first = showMoreAppsWindow(quillfern());
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->windowTitle(), QString("More Mac Apps"));
        QCOMPARE(first->size(), QSize(440, 400));
        // Equal minimum and maximum sizes fix the window at 440 by 400.
        QCOMPARE(first->minimumSize(), first->maximumSize());
        QVERIFY(!(first->windowFlags() & Qt::WindowMinimizeButtonHint));
        auto* view = first->findChild<MoreAppsListView*>();
        QVERIFY(view);
        // The shipped copy fills it; the host's own entry is not listed.
        QCOMPARE(view->list()->source(), MoreAppsSource::bundled);
        QVERIFY(!view->findChild<MoreAppsLinkButton*>("quillfern"));
        QVERIFY(!view->list()->apps().isEmpty());
        checkRowsFit(first);
        QVERIFY(!first->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
        saveScreenshot(first, "catalogue-en");
        // Kept to check that reopening the window keeps the same list.
        MoreAppsList* list = view->list();

        // showMoreAppsWindow returns the one existing window each time and shows it again after a
        // close.
        QCOMPARE(showMoreAppsWindow(quillfern()), first);
        first->close();
        QVERIFY(!first->isVisible());
        QCOMPARE(showMoreAppsWindow(quillfern()), first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->findChild<MoreAppsListView*>()->list(), list);
        int windows = 0;
        // Top-level widgets are counted by objectName, so a second catalogue window would show up
        // here.
        for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == "moreAppsWindow";
        QCOMPARE(windows, 1);
    }
};

int main(int argc, char** argv) {
    QTemporaryDir cacheHome;
    // Set before QApplication is built, so cache paths point into a directory removed when the
    // process ends.
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    // Spanish is the user's first language, but the application offers only English.
    qputenv("LANGUAGE", "es_ES");
    ferrowind::MainBundle::set({QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en")}, true});
    QApplication app(argc, argv);
    ViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Views.moc"
