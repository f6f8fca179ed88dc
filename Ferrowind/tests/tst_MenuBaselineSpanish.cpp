// The two menu titles when the module speaks Spanish.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "ferrowind/MainBundle.hpp"
#include "ferrowind/MenuBaseline.hpp"
#include "ferrowind/ModuleText.hpp"

using namespace ferrowind;

class MenuBaselineSpanishTest : public QObject {
    Q_OBJECT
private slots:
    // The user's es_MX matches the declared es by language, so titles come from the Spanish table.
    // The app name is inserted verbatim, its %@ and markup not expanded again, and helpItemTitle
    // yields the same entry.
    void titlesComeFromTheSpanishTable() {
        QCOMPARE(moduleLanguage(), QString("es"));
        QMenu file;
        QAction* save = file.addAction("Apply Hosts Changes");
        QMenu help;
        auto installed = menuBaseline({&file, save, &help}, CloseWindowAction::standard(),
                                      MenuHelp("Quillfern %@ <b>", std::nullopt, [] {}));
        QCOMPARE(installed.closeWindow->text(), QString("Cerrar ventana"));
        QCOMPARE(installed.help->text(), QString("Ayuda de Quillfern %@ <b>"));
        QCOMPARE(helpItemTitle("Quillfern"), QString("Ayuda de Quillfern"));
    }
};

// The environment and the main bundle are set before QApplication and before any module text is
// read.
int main(int argc, char** argv) {
    // An application that offers Spanish, run by a user who reads Mexican Spanish first.
    qputenv("LANGUAGE", "es_MX:en");
    MainBundle::set(
        {QStringLiteral("com.vandrel.Quillfern"), {QStringLiteral("en"), QStringLiteral("es")}, true});
    QApplication app(argc, argv);
    MenuBaselineSpanishTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MenuBaselineSpanish.moc"
