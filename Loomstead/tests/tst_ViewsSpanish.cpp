// The catalogue's texts and rows when the module speaks Spanish.
#include "TestSupport.hpp"
#include "ViewSupport.hpp"

#include "loomstead/MoreAppsListView.hpp"

#include <ferrowind/MainBundle.hpp>

#include <QApplication>
#include <QLabel>

using namespace loomstead;
using namespace testsupport;
using namespace viewsupport;

// Each test expects Spanish texts because main, before QTest runs, sets LANGUAGE to prefer Latin
// American Spanish and declares the bundle as offering English and Spanish.
class ViewsSpanishTest : public QObject {
    Q_OBJECT
private slots:
    void textsInSpanish() {
        // This check comes first: "es_419:en" has to resolve to "es", or every comparison after it
        // would fail because of the language rather than the texts.
        QCOMPARE(moduleLanguage(), QString("es"));
        QCOMPARE(MoreAppsListView::title(), QString("Más apps para Mac"));
        QCOMPARE(MoreAppsListView::menuTitle(), QString("Más apps para Mac…"));
        QCOMPARE(MoreAppsListView::aboutLine("Quillfern"),
                 QString("Quillfern es obra de Corvanel, que también hace otras pequeñas apps para Mac."));
        // The footer has two expected forms: with true it names both the App Store and maker(),
        // and with false it names only the App Store.
        QCOMPARE(footerText(true),
                 "Las apps de la App Store se abren en la App Store; las demás, en " + maker() + ".");
        QCOMPARE(footerText(false), QString("Cada una se abre en la App Store."));
        // Each LinkKind has its own label, and only the App Store wording needs no maker().
        QCOMPARE(linkAccessibilityLabel(LinkKind::appStore, "X"), QString("Abre X en la App Store"));
        QCOMPARE(linkAccessibilityLabel(LinkKind::makerSite, "X"), "Abre X en " + maker());
        QCOMPARE(linkAccessibilityLabel(LinkKind::browser, "X"), QString("Abre X en tu navegador"));
        QCOMPARE(SeeAllMacAppsRow::title(), "Ver todas las apps para Mac en " + maker());
    }

    void rowsUseTheSpanishEntryTexts() {
        QTemporaryDir dir;
        // "named" gives only a Spanish name, so its detail is expected to stay "What named does."
        // "both" gives a Spanish name and detail, plus a French name that must not be used.
        const QJsonObject namedTexts{{"es", QJsonObject{{"name", "Nombrada"}}}};
        const QJsonObject bothTexts{{"es", QJsonObject{{"name", "Ambas"}, {"detail", "Detalle"}}},
                                    {"fr", QJsonObject{{"name", "Les deux"}}}};
        // Only "both" gets an App Store URL, so the checks below expect its accessible name in the
        // App Store wording and the maker() wording for "named".
        const QByteArray bytes = feed(
            {entry("named", {{"localized", namedTexts}}),
             entry("both", {{"url", "https://" + appStore() + "/app/b/id2"}, {"localized", bothTexts}})});
        // The fetch closure hands back the prepared feed bytes, the clock is the current time, and
        // the cache goes into the temporary directory so runs do not share a cache.
        MoreAppsLoader loader(
            QUrl("https://127.0.0.1/f"), dir.path(), [bytes] { return std::optional(bytes); },
            [] { return std::chrono::system_clock::now(); }, {});
        // The list is created without a parent and then handed to the view, so the stack-held view
        // deletes it when the test ends.
        auto* list = new MoreAppsList(MoreAppsConfig("quillfern", std::nullopt, true, std::nullopt, false),
                                      std::move(loader), false);
        MoreAppsListView view(list);
        list->setParent(&view);
        // Each row button's object name is its entry's id, which makes these lookups possible.
        auto* named = view.findChild<MoreAppsLinkButton*>("named");
        QCOMPARE(named->findChild<QLabel*>("name")->text(), QString("Nombrada"));
        QCOMPARE(named->findChild<QLabel*>("detail")->text(), QString("What named does."));
        QCOMPARE(named->accessibleName(), "Abre Nombrada en " + maker());
        QCOMPARE(named->accessibleDescription(), QString("What named does."));
        auto* both = view.findChild<MoreAppsLinkButton*>("both");
        QCOMPARE(both->accessibleName(), QString("Abre Ambas en la App Store"));
        QCOMPARE(both->accessibleDescription(), QString("Detalle"));
        QCOMPARE(view.findChild<QLabel*>("footer")->text(), footerText(true));

        // The longer Spanish texts wrap inside the window's width instead of running past it.
        view.resize(440, 400);
        // Showing the view and waiting for exposure lets layout settle at 440 points wide before
        // any widths are measured.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The parts checked are the see-all row, the footer and every link row.
        QList<QWidget*> parts{view.findChild<SeeAllMacAppsRow*>(), view.findChild<QLabel*>("footer")};
        for (auto* row : view.findChildren<MoreAppsLinkButton*>()) parts.append(row);
        for (QWidget* part : parts) {
            // The part's top-right corner is mapped into view coordinates. A right edge of 441 in
            // the 440-wide view fails, and the message names the part and where it ends.
            const int right = part->mapTo(&view, QPoint(part->width(), 0)).x();
            QVERIFY2(right <= view.width(),
                     qPrintable(part->objectName() + " ends at " + QString::number(right)));
        }
    }

    // Long Spanish words, in the name and the description, wrap inside the fixed window.
    void longSpanishWordsWrapInsideTheWindow() {
        QTemporaryDir dir;
        // "Electroencefalografistas" has 24 characters, so repeating it gives 48, and left(40)
        // keeps 40 characters with no space to break at.
        const QString name = QString("Electroencefalografistas").repeated(2).left(40);
        const QJsonObject longTexts{
            {"es", QJsonObject{{"name", name},
                               {"detail", "Comprueba " + QString("anticonstitucionalmente").repeated(4) +
                                              " cada atajo."}}}};
        // "corto" keeps its English name, Keelmark, and only a Spanish detail, so a short row sits
        // beside the long one.
        const QJsonObject shortTexts{
            {"es", QJsonObject{{"detail", "Muestra los atajos de teclado que ofrece cada app abierta."}}}};
        const QByteArray bytes =
            feed({entry("largo", {{"localized", longTexts}, {"symbol", "terminal"}, {"tint", "teal"}}),
                  entry("corto", {{"name", "Keelmark"}, {"localized", shortTexts}, {"symbol", "keyboard"}})});
        MoreAppsLoader loader(
            QUrl("https://127.0.0.1/f"), dir.path(), [bytes] { return std::optional(bytes); },
            [] { return std::chrono::system_clock::now(); }, {});
        auto window = catalogueWindow(new MoreAppsList(
            MoreAppsConfig("quillfern", std::nullopt, true, std::nullopt, false), std::move(loader), false));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* largo = window->findChild<MoreAppsLinkButton*>("largo");
        QVERIFY(largo);
        // The label holds the whole 40-character name, not a shortened one.
        QCOMPARE(largo->findChild<QLabel*>("name")->text(), name);
        checkRowsFit(window.get());
        saveScreenshot(window.get(), "catalogue-es-overflow");
    }

    void shippedListInSpanish() {
        // No test loader is given here, so the window shows the list that ships and is checked
        // under the Spanish title.
        QWidget* window =
            showMoreAppsWindow(MoreAppsConfig("quillfern", std::nullopt, true, std::nullopt, false));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QString("Más apps para Mac"));
        checkRowsFit(window);
        saveScreenshot(window, "catalogue-es");
    }
};

// The cache folder and LANGUAGE are set before QApplication exists. cacheHome lives until main
// returns, so the cache is removed only after all the tests have run.
int main(int argc, char** argv) {
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    // An application that offers Spanish, for a user who reads Spanish first.
    qputenv("LANGUAGE", "es_419:en");
    ferrowind::MainBundle::set(
        {QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en"), QStringLiteral("es")}, true});
    QApplication app(argc, argv);
    ViewsSpanishTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ViewsSpanish.moc"
