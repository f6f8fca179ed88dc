// Language choice and text lookup of the modules.
#include <QtTest>

#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "ferrowind/ModuleText.hpp"

using namespace ferrowind;
// Registers LanguageInputs with the metatype system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(ferrowind::LanguageInputs)

namespace {
// A resource bundle holding en.lproj and es.lproj tables, which the copies in the last test rely
// on.
const QString kBundle = QStringLiteral(":/Garnock_Ferrowind.bundle");

// Application inputs: declared localizations, preferred localizations, user languages, and true in
// the last field; tool() leaves preferred empty and passes false.
LanguageInputs app(QStringList declared, QStringList preferred, QStringList user = {}) {
    return {std::move(declared), std::move(preferred), std::move(user), true};
}
LanguageInputs tool(QStringList declared, QStringList user) {
    return {std::move(declared), {}, std::move(user), false};
}
}  // namespace

class ModuleTextTest : public QObject {
    Q_OBJECT
private slots:
    // languageCode lowercases the part before the first - or _, so es-419 gives es and EN gives
    // en. Identifiers whose first part is no language, such as digits, Base, empty or x-private,
    // come back unchanged.
    void languageCodes_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("code");
        QTest::newRow("region") << "es-MX"
                                << "es";
        QTest::newRow("numeric region") << "es-419"
                                        << "es";
        QTest::newRow("underscore") << "es_ES"
                                    << "es";
        QTest::newRow("script and region") << "zh-Hant-TW"
                                           << "zh";
        QTest::newRow("upper case") << "EN"
                                    << "en";
        QTest::newRow("plain") << "fr"
                               << "fr";
        QTest::newRow("no language: digits") << "419"
                                             << "419";
        QTest::newRow("no language: Base") << "Base"
                                           << "Base";
        QTest::newRow("no language: empty") << ""
                                            << "";
        QTest::newRow("no language: private use") << "x-private"
                                                  << "x-private";
    }
    void languageCodes() {
        QFETCH(QString, identifier);
        QFETCH(QString, code);
        QCOMPARE(languageCode(identifier), code);
    }

    // In these rows an application takes its first preferred localization's language when that is
    // es, and otherwise gets en (fr, a bare 419 or no preference). A tool declaring only Base or
    // nothing walks the user's languages for the first es or en: fr, es, en gives es, and fr, de
    // gives en. Declaring es makes a tool follow the application rule.
    void choice_data() {
        QTest::addColumn<LanguageInputs>("inputs");
        QTest::addColumn<QString>("language");
        QTest::newRow("app running in es-419") << app({"en", "es-419"}, {"es-419", "en"}, {"es-419"}) << "es";
        QTest::newRow("app running in fr, user also speaks es")
            << app({"en", "es", "fr"}, {"fr", "es"}, {"fr-FR", "es-ES"}) << "en";
        QTest::newRow("app declares only en, user prefers es") << app({"en"}, {"en"}, {"es-ES"}) << "en";
        QTest::newRow("app without localizations follows rule 1") << app({}, {"es"}, {"fr"}) << "es";
        QTest::newRow("app with no preferred localization") << app({"en", "es"}, {}, {"es"}) << "en";
        QTest::newRow("preferred localization with no language code") << app({"x"}, {"419"}) << "en";
        QTest::newRow("preferred localization exactly es") << app({"es"}, {"es"}) << "es";
        QTest::newRow("tool, fr es en") << tool({"Base"}, {"fr-FR", "es-ES", "en-US"}) << "es";
        QTest::newRow("tool, fr de") << tool({"Base"}, {"fr-FR", "de-DE"}) << "en";
        QTest::newRow("tool, no languages") << tool({"Base"}, {}) << "en";
        QTest::newRow("tool with nothing declared") << tool({}, {"es-AR"}) << "es";
        QTest::newRow("tool declaring es is treated as an application")
            << LanguageInputs{{"Base", "es"}, {"en"}, {"es"}, false} << "en";
    }
    void choice() {
        QFETCH(LanguageInputs, inputs);
        QFETCH(QString, language);
        QCOMPARE(chooseLanguage(inputs), language);
    }

    // preferredLocalizations takes the first user language that matches a localization exactly or
    // by language code, so es-MX gives es. With no match the rows expect en, and an empty list
    // gives an empty result.
    void preferredLocalizationOrder_data() {
        QTest::addColumn<QStringList>("localizations");
        QTest::addColumn<QStringList>("user");
        QTest::addColumn<QStringList>("preferred");
        QTest::newRow("exact") << QStringList{"en", "es"} << QStringList{"es"} << QStringList{"es"};
        QTest::newRow("by language") << QStringList{"en", "es"} << QStringList{"es-MX"} << QStringList{"es"};
        QTest::newRow("first user language that matches")
            << QStringList{"en", "es"} << QStringList{"fr", "es"} << QStringList{"es"};
        QTest::newRow("no match: development language")
            << QStringList{"Base", "en", "es"} << QStringList{"de"} << QStringList{"en"};
        QTest::newRow("nothing declared") << QStringList{} << QStringList{"es"} << QStringList{};
    }
    void preferredLocalizationOrder() {
        QFETCH(QStringList, localizations);
        QFETCH(QStringList, user);
        QFETCH(QStringList, preferred);
        QCOMPARE(preferredLocalizations(localizations, user), preferred);
    }

    // Each %@ takes the next value in order. Inserted text is not scanned again, so 100% %@ <b>
    // survives whole, and values beyond the placeholders are dropped.
    void insertsValuesInOrderAndUnchanged() {
        QCOMPARE(insertValues("%@ and %@", {"a", "b"}), QString("a and b"));
        QCOMPARE(insertValues("%@ Help", {"100% %@ <b>"}), QString("100% %@ <b> Help"));
        QCOMPARE(insertValues("no placeholder", {"x"}), QString("no placeholder"));
    }

    // A key missing from the table comes back as itself with its values inserted. localizedBundle
    // gives the language folder when one exists and the bundle root otherwise, as for fr.
    void looksUpEachLanguageAndFallsBackToTheKey() {
        ModuleTexts english(kBundle, "Ferrowind", [] { return app({"en", "es"}, {"en"}); });
        ModuleTexts spanish(kBundle, "Ferrowind", [] { return app({"en", "es"}, {"es"}); });
        QCOMPARE(english.text("Close Window"), QString("Close Window"));
        QCOMPARE(english.text("%@ Help", {"Quillfern"}), QString("Quillfern Help"));
        QCOMPARE(spanish.text("Close Window"), QString("Cerrar ventana"));
        QCOMPARE(spanish.text("%@ Help", {"Quillfern"}), QString("Ayuda de Quillfern"));
        QCOMPARE(spanish.text("Not in the table %@", {"x"}), QString("Not in the table x"));
        QCOMPARE(spanish.localizedBundle("es"), kBundle + "/es.lproj");
        QCOMPARE(spanish.localizedBundle("fr"), kBundle);
    }

    // Eight concurrent reads and a later one must call the resolver only once; its 20 ms sleep
    // keeps the first call running while the other reads arrive.
    void languageIsChosenOnceEvenFromSeveralThreads() {
        std::atomic<int> calls{0};
        ModuleTexts texts(kBundle, "Ferrowind", [&calls] {
            ++calls;
            QThread::msleep(20);
            return app({"es"}, {"es"});
        });
        QList<QFuture<QString>> reads;
        for (int i = 0; i < 8; ++i)
            reads.append(QtConcurrent::run([&texts] { return texts.moduleLanguage(); }));
        for (auto& f : reads) QCOMPARE(f.result(), QString("es"));
        QCOMPARE(texts.moduleLanguage(), QString("es"));
        QCOMPARE(calls.load(), 1);
    }

    void missingLanguageFolderUsesTheBundleItself() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only en.lproj exists, so Spanish resolves to the root folder, whose Localizable.qm is
        // the copied Spanish table.
        QVERIFY(QDir(dir.path()).mkdir("en.lproj"));
        // The bundle's own table answers for a language it has no folder for.
        QVERIFY(QFile::copy(kBundle + "/es.lproj/Localizable.qm", dir.filePath("Localizable.qm")));
        QVERIFY(QFile::copy(kBundle + "/en.lproj/Localizable.qm", dir.filePath("en.lproj/Localizable.qm")));
        ModuleTexts texts(dir.path(), "Ferrowind", [] { return app({"es"}, {"es"}); });
        QCOMPARE(texts.localizedBundle("es"), dir.path());
        QCOMPARE(texts.text("Close Window"), QString("Cerrar ventana"));

        // With no tables at all, the lookup falls back to the key with the value inserted.
        QTemporaryDir empty;
        ModuleTexts bare(empty.path(), "Ferrowind", [] { return app({"es"}, {"es"}); });
        QCOMPARE(bare.text("%@ Help", {"Quillfern"}), QString("Quillfern Help"));
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(ModuleTextTest)
#include "tst_ModuleText.moc"
