// The single-window scenes: one window per identifier, made once, raised when opened again.
#include <QtTest>

#include <QApplication>
#include <QWidget>

#include "shell/WindowRegistry.hpp"

using namespace quillfern;

class WindowRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void openingMakesOneWindowPerScene() {
        WindowRegistry registry;
        int made = 0;
        registry.registerScene("main", [&] {
            ++made;
            auto* w = new QWidget;
            w->setAttribute(Qt::WA_DeleteOnClose);
            return w;
        });
        QCOMPARE(registry.window("main"), nullptr);
        QCOMPARE(registry.open("help"), nullptr);

        QWidget* first = registry.open("main");
        QVERIFY(first);
        QCOMPARE(first->objectName(), QString("main"));
        QVERIFY(first->isVisible());
        QCOMPARE(registry.window("main"), first);

        // Open again: the same window, never a second one.
        QCOMPARE(registry.open("main"), first);
        QCOMPARE(made, 1);

        // Minimised and hidden windows come back; no new window is made.
        first->showMinimized();
        QCOMPARE(registry.open("main"), first);
        QVERIFY(!first->isMinimized());
        first->hide();
        QCOMPARE(registry.open("main"), first);
        QVERIFY(first->isVisible());
        QCOMPARE(made, 1);

        // A closed window that deleted itself is made anew.
        QPointer<QWidget> closed = first;
        first->close();
        QTRY_VERIFY(closed.isNull());
        QCOMPARE(registry.window("main"), nullptr);
        QWidget* second = registry.open("main");
        QVERIFY(second);
        QCOMPARE(made, 2);
        delete second;
    }

    void scenesAreIndependent() {
        WindowRegistry registry;
        registry.registerScene("main", [] { return new QWidget; });
        registry.registerScene("help", [] { return new QWidget; });
        registry.registerScene("none", [] { return nullptr; });
        QWidget* main = registry.open("main");
        QWidget* help = registry.open("help");
        QVERIFY(main && help && main != help);
        QCOMPARE(help->objectName(), QString("help"));
        QCOMPARE(registry.open("none"), nullptr);
        delete main;
        delete help;
        QCOMPARE(registry.window("main"), nullptr);
    }
};

QTEST_MAIN(WindowRegistryTest)
#include "tst_WindowRegistry.moc"
