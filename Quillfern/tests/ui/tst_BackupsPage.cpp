// The Backups page over the real model: list sizes, rows and their Show titles, the restores,
// the environment card's rules, and the reveal.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include "AppModel.hpp"
#include "DateText.hpp"
#include "EnvUiSupport.hpp"
#include "components/Card.hpp"
#include "pages/backups/BackupsPage.hpp"

using namespace quillfern;
using namespace quillfern::testing;
using namespace std::chrono_literals;

namespace {

// Copies of one kind, one a minute apart, the newest last saved.
void saveCopies(const ModelFixture& f, const std::string& kind, int count) {
    // The store writes into a folder per kind under support/Backups, which is the folder the
    // reveal test later expects to be opened.
    const BackupStore store(f.paths.support / "Backups" / kind, kind, 50);
    // The run starts 48 hours back, so even 50 copies (spanning 49 minutes) all lie in the past,
    // and the later index is the newer copy.
    const auto start = std::chrono::system_clock::now() - 48h;
    const std::string head = kind == "hosts" ? "127.0.0.1\tlocalhost\n# " : "";
    for (int i = 0; i < count; ++i)
        store.save(head + kind + " copy " + std::to_string(i) + "\n", start + i * 1min);
}

}  // namespace

class BackupsPageTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives copies saved, rows expected and the text for the rest. The list shows at most
    // eight rows, and the older text counts what is left: 9 copies give 8 rows and "and 1 older",
    // and 50 give 50 − 8 = 42.
    void listSizes_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("older");
        QTest::newRow("none") << 0 << 0 << "";
        QTest::newRow("eight") << 8 << 8 << "";
        QTest::newRow("nine") << 9 << 8 << "and 1 older";
        QTest::newRow("fifty") << 50 << 8 << "and 42 older";
    }
    // Row 0 must carry the date of hostsBackups().front() with seconds, so the newest copy comes
    // first. With no copies there is one placeholder row but no buttons, so the button counts are
    // checked against rows (0) and not against rowTexts().
    void listSizes() {
        QFETCH(int, copies);
        QFETCH(int, rows);
        QFETCH(QString, older);
        EnvFixture f;
        saveCopies(f, "hosts", copies);
        // The copies were written straight to disk, so the model must rescan before the page is
        // built from its lists.
        f.model->refreshBackups();
        BackupsPage page(*f.model);
        BackupList& list = *page.hostsList();
        if (copies == 0) {
            QCOMPARE(list.rowTexts(), QStringList{"No copies yet."});
        } else {
            QCOMPARE(list.rowTexts().size(), rows);
            QCOMPARE(list.rowTexts().front(), DateText::withSeconds(f.model->hostsBackups().front().date));
        }
        QCOMPARE(list.olderText(), older);
        QCOMPARE(list.showButtons().size(), rows);
        QCOMPARE(list.restoreButtons().size(), rows);
    }

    void showRestoreAndTheAgentList() {
        EnvFixture f;
        AppModel& m = *f.model;
        saveCopies(f, "zprofile", 2);
        saveCopies(f, "launchagent", 3);
        m.refreshBackups();
        BackupsPage page(m);

        // The agent list offers Show but no Restore. Copies 0, 1 and 2 were saved, and the front
        // is the newest, so the sheet shows copy 2. Its title uses the abbreviated date, while
        // rows use the date with seconds.
        QCOMPARE(page.agentList()->restoreButtons().size(), 0);
        QCOMPARE(page.agentList()->showButtons().size(), 3);
        page.agentList()->showButtons().front()->click();
        QVERIFY(m.preview());
        QCOMPARE(m.preview()->title, "Login agent, " + DateText::abbreviated(m.agentBackups().front().date));
        QCOMPARE(m.preview()->text, QString("launchagent copy 2\n"));

        // The newest copy is taken before the click, because the restore adds the replaced file as
        // a new copy at the front. Restoring front (copy 1) writes its text to the zprofile path,
        // and the notice names that copy's date.
        const Backup newest = m.zprofileBackups().front();
        page.zprofileList()->restoreButtons().front()->click();
        QCOMPARE(readText(f.paths.zprofile), std::string("zprofile copy 1\n"));
        QCOMPARE(m.notice()->text, "Restored ~/.zprofile from " + DateText::abbreviated(newest.date) +
                                       " (the replaced copy is in Backups).");
        // The replaced file became a third copy, and the list shows it.
        QCOMPARE(page.zprofileList()->rowTexts().size(), 3);

        // A copy removed meanwhile shows an empty text.
        std::filesystem::remove(m.agentBackups().back().url);
        // back() is the oldest agent copy, now deleted on disk. Clicking its Show still opens a
        // preview, with empty text, rather than failing.
        page.agentList()->showButtons().back()->click();
        QCOMPARE(m.preview()->text, QString());
    }

    void restoreAHostsCopy() {
        EnvFixture f;
        AppModel& m = *f.model;
        // A hosts restore is handed to the fixture's applier rather than written in place. Its
        // write arrives later, so QTRY_COMPARE waits for it. load() reads the hosts file as well
        // as the backups.
        f.serviceManagement->currentStatus = 1;
        f.writeHosts("127.0.0.1\tlocalhost\n");
        saveCopies(f, "hosts", 1);
        m.load();
        BackupsPage page(m);
        page.hostsList()->restoreButtons().front()->click();
        QTRY_COMPARE(f.applier->writes().size(), size_t(1));
        QCOMPARE(f.applier->writes().front(), std::string("127.0.0.1\tlocalhost\n# hosts copy 0\n"));
    }

    void environmentCard() {
        EnvFixture f;
        AppModel& m = *f.model;
        BackupsPage page(m);
        // A fresh fixture has nothing to undo and no variables, so both actions start disabled.
        QCOMPARE(page.environmentText()->text(), QString("Nothing to undo since the last Apply."));
        QVERIFY(!page.undoButton()->isEnabled());
        QVERIFY(!page.everythingOffButton()->isEnabled());
        QCOMPARE(
            page.everythingOffButton()->toolTip(),
            QString("Switch every variable and PATH off and apply: Quillfern's lines leave ~/.zprofile and "
                    "the login agent is removed. The list is kept."));

        // Only the working settings write something: enabled, and it applies at once.
        f.setVariables({envVariable("A")});
        // Once the working settings hold a variable, the button enables. Clicking it switches that
        // variable off and saves at once, so savedEnv equals envConfig. Undo then enables, and
        // everything-off disables again because nothing is left on.
        QVERIFY(page.everythingOffButton()->isEnabled());
        page.everythingOffButton()->click();
        QCOMPARE(m.envConfig().variables.size(), size_t(1));
        QVERIFY(!m.envConfig().variables.front().enabled);
        QCOMPARE(m.savedEnv(), m.envConfig());
        QCOMPARE(page.environmentText()->text(),
                 QString("Undo the last Apply: variables and PATH go back to what they were."));
        QVERIFY(page.undoButton()->isEnabled());
        QVERIFY(!page.everythingOffButton()->isEnabled());

        // Only the saved settings write something: enabled too.
        m.setSavedEnv(EnvConfig{{envVariable("B")}, m.envConfig().path, false, true, true});
        QVERIFY(page.everythingOffButton()->isEnabled());

        // Restore default does not act by itself: the click only raises the model's confirmation
        // flag.
        QVERIFY(!m.confirmRestoreDefault());
        page.restoreDefaultButton()->click();
        QVERIFY(m.confirmRestoreDefault());
    }

    void showInFinder() {
        EnvFixture f;
        AppModel& m = *f.model;
        std::vector<std::filesystem::path> revealed;
        // The reveal is replaced by a recorder, so the test sees which folder would open and
        // nothing is opened.
        m.setReveal([&](const std::filesystem::path& folder) { revealed.push_back(folder); });
        BackupsPage page(m);
        QCOMPARE(page.showInFinderButton()->text(), QString("Show Backups in Finder"));
        page.showInFinderButton()->click();
        QVERIFY(revealed.empty());  // no Backups folder yet
        saveCopies(f, "hosts", 1);
        page.showInFinderButton()->click();
        // The parent Backups folder is revealed, not the hosts subfolder inside it.
        QCOMPARE(revealed, std::vector<std::filesystem::path>{f.paths.support / "Backups"});
    }

    // The two top cards are one height at any width, whichever text wraps to more lines.
    void topCardsMatch_data() {
        // Four widths crossed with both undo states give eight rows, so each environment text is
        // tried where it wraps differently.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("canUndo");
        for (int width : {560, 700, 860, 1200}) {
            QTest::addRow("%d, nothing to undo", width) << width << false;
            QTest::addRow("%d, undo", width) << width << true;
        }
    }
    void topCardsMatch() {
        QFETCH(int, width);
        QFETCH(bool, canUndo);
        EnvFixture f;
        f.model->setCanUndoEnv(canUndo);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The stretch below the page lets the page keep its natural height instead of filling the
        // 900-pixel window, so card heights come from their content.
        layout->addWidget(new BackupsPage(*f.model));
        layout->addStretch(1);
        window.resize(width, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Card* startOver = nullptr;
        Card* environment = nullptr;
        // The two cards are found by their titles. Both must exist before their positions are
        // compared.
        for (Card* card : window.findChildren<Card*>()) {
            if (card->title() == "Start over") startOver = card;
            if (card->title() == "Environment") environment = card;
        }
        QVERIFY(startOver && environment);
        QCOMPARE(startOver->y(), environment->y());
        QCOMPARE(startOver->height(), environment->height());
        // Nothing is squeezed: each card is at least as tall as its content asks at its width.
        for (Card* card : {startOver, environment})
            QVERIFY(card->height() >= card->layout()->heightForWidth(card->width()));
    }

    void screenshot() {
        EnvFixture f;
        // Twelve hosts copies exceed the eight-row limit, so the shot includes the older-copies
        // line.
        saveCopies(f, "hosts", 12);
        saveCopies(f, "zprofile", 2);
        f.model->refreshBackups();
        // As the main window shows it: padded by 24 in a scroll area.
        QScrollArea scroll;
        auto* padding = new QWidget;
        auto* layout = new QVBoxLayout(padding);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(new BackupsPage(*f.model));
        layout->addStretch(1);
        scroll.setWidget(padding);
        scroll.setWidgetResizable(true);
        // The 860 width is one of the widths the card test checks.
        scroll.resize(860, 900);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        saveShot(scroll, "backups-page");
    }
};

QTEST_MAIN(BackupsPageTest)
#include "tst_BackupsPage.moc"
