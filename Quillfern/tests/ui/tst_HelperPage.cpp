// The Helper page over the real model: the chip for each state, which buttons show, and what
// they call.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include "AppModel.hpp"
#include "EnvUiSupport.hpp"
#include "components/Chip.hpp"
#include "components/Style.hpp"
#include "pages/helper/HelperPage.hpp"

using namespace quillfern;
using namespace quillfern::testing;

class HelperPageTest : public QObject {
    Q_OBJECT

private slots:
    // Status values with the chip text, symbol, tint and whether the helper counts as on. Status 7
    // is none of the four known values and is expected to show exactly as 0 does.
    void chipAndButtons_data() {
        QTest::addColumn<long>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << 0L << "Off"
                             << "shield.slash" << Style::secondary() << false;
        QTest::newRow("on") << 1L << "On"
                            << "checkmark.shield.fill" << Style::green() << true;
        QTest::newRow("needs approval") << 2L << "Waiting for your OK in Login Items"
                                        << "shield.slash" << Style::orange() << false;
        QTest::newRow("not found") << 3L << "Not found in this copy of the app"
                                   << "shield.slash" << Style::secondary() << false;
        QTest::newRow("unknown status") << 7L << "Off"
                                        << "shield.slash" << Style::secondary() << false;
    }
    // The status goes into the fixture's service management object before refreshHelperState, and
    // the page is built afterwards from that state. Exactly one of Turn Off and Turn On is shown,
    // Turn On stays the default button, and no button is ever disabled.
    void chipAndButtons() {
        QFETCH(long, status);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(QColor, tint);
        QFETCH(bool, on);
        EnvFixture f;
        f.serviceManagement->currentStatus = status;
        f.model->refreshHelperState();
        HelperPage page(*f.model);
        QCOMPARE(page.stateChip()->text(), text);
        QCOMPARE(page.stateChip()->symbol(), std::optional<QString>(symbol));
        QCOMPARE(page.stateChip()->tint(), tint);
        QCOMPARE(page.turnOffButton()->isHidden(), !on);
        QCOMPARE(page.turnOnButton()->isHidden(), on);
        QVERIFY(page.turnOnButton()->isDefault());
        for (QPushButton* button : page.findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
    }

    // Starts waiting for approval (status 2), then walks the buttons: Open Login Items, Check
    // Again after approval, Turn Off, and Turn On, each followed by the chip and the visible
    // buttons.
    void buttons() {
        EnvFixture f;
        AppModel& m = *f.model;
        f.serviceManagement->currentStatus = 2;
        m.refreshHelperState();
        HelperPage page(m);

        page.loginItemsButton()->click();
        // The counter shows the settings were opened exactly once.
        QCOMPARE(f.serviceManagement->settingsOpened.load(), 1);

        // Approved meanwhile: Check Again turns the chip green and offers Turn Off.
        f.serviceManagement->currentStatus = 1;
        page.checkAgainButton()->click();
        QCOMPARE(page.stateChip()->text(), QString("On"));
        QVERIFY(!page.turnOffButton()->isHidden() && page.turnOnButton()->isHidden());

        // statusAfterCall is the status the service management object reports after the next
        // register or unregister call.
        f.serviceManagement->statusAfterCall = 0;
        page.turnOffButton()->click();
        // QTRY_COMPARE polls, since the chip may change only after click() has returned.
        QTRY_COMPARE(page.stateChip()->text(), QString("Off"));
        QCOMPARE(f.serviceManagement->unregistrations.load(), 1);
        QVERIFY(page.turnOffButton()->isHidden() && !page.turnOnButton()->isHidden());

        f.serviceManagement->statusAfterCall = 1;
        page.turnOnButton()->click();
        QTRY_COMPARE(page.stateChip()->text(), QString("On"));
        QCOMPARE(m.notice(), Notice::success("Quillfern Helper is on."));
    }

    void texts() {
        EnvFixture f;
        HelperPage page(*f.model);
        QStringList labels;
        for (const QLabel* label : page.findChildren<QLabel*>()) labels << label->text();
        for (const QString& text :
             {QString("Replace /etc/hosts with text Quillfern sends, only after checking every line is a "
                      "comment or "
                      "a valid address-and-names line and that localhost is still there."),
              QString(
                  "Run in the background: macOS starts it when Quillfern asks and it quits a minute later."),
              QString(
                  "1. macOS adds Quillfern to System Settings \u203A General \u203A Login Items & Extensions "
                  "and may show a \u201CBackground Items Added\u201D notice."),
              QString("Without the helper, Quillfern still reads and checks your hosts file, and the "
                      "Variables and "
                      "PATH pages work fully (they only change files in your home folder).")}) {
            QVERIFY2(labels.contains(text), qPrintable(text));
        }
        QStringList buttons;
        for (const QPushButton* button : page.findChildren<QPushButton*>()) buttons << button->text();
        QCOMPARE(buttons,
                 (QStringList{"Turn Off Helper", "Turn On Helper", "Open Login Items", "Check Again"}));

        QScrollArea scroll;
        auto* padding = new QWidget;
        auto* layout = new QVBoxLayout(padding);
        layout->setContentsMargins(24, 24, 24, 24);
        // The page, padding and layout belong to the scroll area through Qt's parent chain; this
        // second page is only for the screenshot.
        layout->addWidget(new HelperPage(*f.model));
        layout->addStretch(1);
        scroll.setWidget(padding);
        scroll.setWidgetResizable(true);
        scroll.resize(860, 820);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        saveShot(scroll, "helper-page");
    }
};

QTEST_MAIN(HelperPageTest)
#include "tst_HelperPage.moc"
