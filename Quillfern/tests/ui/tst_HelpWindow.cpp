// The help window's content and its way to the catalogue.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>

#include "components/Card.hpp"
#include "components/PaneHeader.hpp"
#include "ferrowind/MainBundle.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/help/HelpWindow.hpp"
#include "pages/help/MoreAppsFooter.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;

class HelpWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the window's name, title and size, the scroll area's layout, and the order of header,
    // cards and footer in it. A layout item that is no widget, or none of these three kinds, adds
    // nothing to the order; a card without a symbol is listed with "-".
    void windowHoldsHeaderSixCardsAndFooterInOrder() {
        WindowRegistry registry;
        HelpWindow window(registry);
        QCOMPARE(window.objectName(), QString("help"));
        QCOMPARE(window.windowTitle(), QString("Quillfern Help"));
        QCOMPARE(window.size(), QSize(760, 560));

        auto* scroll = window.findChild<QScrollArea*>("helpScroll");
        QVERIFY(scroll);
        // The content must be able to scroll when it is taller than the window.
        QVERIFY(scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        QLayout* stack = scroll->widget()->layout();
        QCOMPARE(stack->spacing(), 14);
        QCOMPARE(stack->contentsMargins(), QMargins(24, 24, 24, 24));

        QStringList order;
        for (int i = 0; i < stack->count(); ++i) {
            QWidget* w = stack->itemAt(i)->widget();
            if (auto* header = qobject_cast<PaneHeader*>(w))
                order << "header: " + header->title() + " / " + header->subtitle();
            else if (auto* card = qobject_cast<Card*>(w))
                order << card->title() + " " + card->symbol().value_or("-");
            else if (qobject_cast<MoreAppsFooter*>(w))
                order << "footer";
        }
        QCOMPARE(order,
                 QStringList(
                     {"header: Quillfern Help / The hosts file and environment variables, without Terminal.",
                      "Hosts file list.bullet.rectangle", "Profiles square.stack.3d.up", "Checks stethoscope",
                      "Variables terminal", "PATH arrow.up.arrow.down", "Backups clock.arrow.circlepath",
                      "footer"}));

        // grab() needs a rendered window, hence the wait for exposure; the image goes to the
        // folder named by QUILLFERN_SCREENSHOT_DIR.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
        QVERIFY(window.grab().save(QUILLFERN_SCREENSHOT_DIR "/help-window.png"));
    }

    // The hosts card text is compared whole; the PATH card text only by its start, its end and one
    // piece from the middle.
    void cardTextsPutTogetherFromTheirPieces() {
        QCOMPARE(
            HelpView::hostsCardText(),
            QString(
                "Each line maps an address to names: 127.0.0.1 myproject.test sends myproject.test to this "
                "Mac; 0.0.0.0 news.example blocks a site. Turn a line off to keep it as a comment. Apply "
                "backs up /etc/hosts, saves through Quillfern Helper and flushes the DNS cache. Browsers "
                "keep their own cache for a minute or two; reopen the tab if a change doesn't show."));
        const QString path = HelpView::pathCardText();
        // fromUtf8 because the expected text holds a non-ASCII ellipsis.
        QVERIFY(path.contains(QString::fromUtf8("export PATH='…':\"$PATH\"; apps get")));
        QVERIFY(path.startsWith("Drag folders above Existing PATH to search them first. Shells get "));
        QVERIFY(path.endsWith("A folder that doesn't exist, a ~ or a : gets a warning."));
    }

    // Checks the catalogue settings, then that the footer's button opens a top-level window named
    // "moreAppsWindow", that a second click after closing it shows the same window again, and that
    // showMoreAppsWindow returns it.
    void footerOpensTheOneCatalogueWindow() {
        QCOMPARE(moreAppsConfig().thisApp, QString("quillfern"));
        QCOMPARE(moreAppsConfig().utmSource, QString("quillfern"));
        QVERIFY(moreAppsConfig().isDirect);
        QVERIFY(moreAppsConfig().allowsNetwork);
        QCOMPARE(moreAppsConfig().bundleID, std::optional<QString>("com.vandrel.Quillfern"));

        MoreAppsFooter footer;
        QCOMPARE(footer.findChild<QLabel*>("makerLine")->text(),
                 QString("Quillfern is made by Corvanel, who also make other small Mac apps."));
        auto* button = footer.findChild<QPushButton*>("moreApps");
        QCOMPARE(button->text(), QString("More Mac Apps…"));
        button->click();
        QWidget* catalogue = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "moreAppsWindow") catalogue = w;
        QVERIFY(catalogue && catalogue->isVisible());
        catalogue->close();
        button->click();
        QCOMPARE(showMoreAppsWindow(), catalogue);
        QVERIFY(catalogue->isVisible());
        int windows = 0;
        // close() only hides the window, so it stays among the top-level widgets and exactly one
        // must be found.
        for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == "moreAppsWindow";
        QCOMPARE(windows, 1);
    }
};

// Points HOME and the cache folder at a temporary directory before QApplication and any window
// exist, and writes the catalogue's metadata file there.
int main(int argc, char** argv) {
    // The catalogue keeps its cache under the user's cache folder: a temporary one here.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // The identifier set here is also the folder name in the cache path below.
    ferrowind::MainBundle::set({QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en")}, true});
    // Checked just now, so the catalogue shows its shipped copy and fetches nothing.
    const QString cache = home.path() + "/cache/com.vandrel.Quillfern/MoreApps";
    QDir().mkpath(cache);
    QFile meta(cache + "/more-apps.meta.json");
    // Without the metadata file the run cannot start as intended, so main returns 1.
    if (!meta.open(QIODevice::WriteOnly)) return 1;
    meta.write(QByteArray("{\"checkedAt\":") +
               QByteArray::number(QDateTime::currentSecsSinceEpoch() - 978307200LL) + "}");
    meta.close();
    QApplication app(argc, argv);
    ferrowind::installSymbolTheme();
    HelpWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HelpWindow.moc"
