// The Hosts File page and the hosts toolbar over the real model.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "HostsStatus.hpp"
#include "HostsUiSupport.hpp"
#include "components/Card.hpp"
#include "components/Chip.hpp"
#include "components/IssueList.hpp"
#include "components/Stat.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/HostsPage.hpp"
#include "pages/hosts/HostsTableModel.hpp"
#include "pages/hosts/HostsToolbar.hpp"
#include "pages/hosts/InvalidLinesView.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

QStringList figures(const HostsPage& page) {
    QStringList shown;
    for (const Stat* stat : page.findChildren<Stat*>()) shown << stat->value() + " " + stat->label();
    return shown;
}

QString countText(const HostsPage& page) {
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text().endsWith(" lines") || label->text().endsWith(" matching")) return label->text();
    }
    return {};
}

Card* cardTitled(const HostsPage& page, const QStringList& titles) {
    for (Card* card : page.findChildren<Card*>()) {
        if (titles.contains(card->title())) return card;
    }
    return nullptr;
}

QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    if (!menu) return texts;
    for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
}

}  // namespace

class HostsPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ferrowind::installSymbolTheme(); }

    // The four figures always describe the whole file while the search only narrows the table and
    // the counter. In basicHosts that is 3 entries on and 1 off, so 4 entries in all, and "gamma"
    // matches one of them.
    void figuresCountTheWholeFileWhateverTheSearch() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        QCOMPARE(figures(page),
                 QStringList({"3 Lines on", "1 Turned off", "0 of 0 Profiles on", "0 Problems"}));
        // With no search the counter reads "<n> lines", with n the number of entries in the file.
        QCOMPARE(countText(page), QString("4 lines"));
        fixture.model->setSearch("gamma");
        QCOMPARE(figures(page).mid(0, 2), QStringList({"3 Lines on", "1 Turned off"}));
        QCOMPARE(page.rows()->rowCount(), 1);
        QCOMPARE(countText(page), QString("1 matching"));
        // Spaces only: every row, but counted as matching.
        fixture.model->setSearch("  ");
        QCOMPARE(page.rows()->rowCount(), 4);
        QCOMPARE(countText(page), QString("4 matching"));
        // The search field writes the model.
        page.findChild<QLineEdit*>()->setText("ALPHA");
        QCOMPARE(fixture.model->search(), QString("ALPHA"));
        QCOMPARE(page.rows()->rowCount(), 1);
    }

    // An empty file gives zero in every figure and "0 lines". It has no profiles, so no chip is
    // created at all.
    void anEmptyFileShowsZeroes() {
        HostsFixture fixture("");
        HostsPage page(*fixture.model);
        QCOMPARE(figures(page).mid(0, 3), QStringList({"0 Lines on", "0 Turned off", "0 of 0 Profiles on"}));
        QCOMPARE(countText(page), QString("0 lines"));
        QVERIFY(!page.findChild<Chip*>());
    }

    // A repeated line is a warning, and an impossible address is an error. Each case expects the
    // findings card's title, the Problems figure and whether Apply may be used. The error case
    // counts 2 problems, the duplicate plus the bad address.
    void findingsShowInTheCardAndOnTheirRows_data() {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("problems");
        QTest::addColumn<bool>("applyAllowed");
        QTest::newRow("warnings only") << "127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.1 a.test\n"
                                       << "Worth a look"
                                       << "1 Problems to look at" << true;
        QTest::newRow("an error")
            << "127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.1 a.test\n999.0.0.1 bad.test\n"
            << "Fix before saving"
            << "2 Problems to look at" << false;
    }
    void findingsShowInTheCardAndOnTheirRows() {
        QFETCH(QString, hosts);
        QFETCH(QString, title);
        QFETCH(QString, problems);
        QFETCH(bool, applyAllowed);
        HostsFixture fixture(hosts.toStdString());
        HostsPage page(*fixture.model);
        // The findings card has one of two titles, so both are offered and the shown title is then
        // compared. The tint is orange when only warnings exist and red once an error exists.
        Card* card = cardTitled(page, {"Worth a look", "Fix before saving"});
        QVERIFY(card && !card->isHidden());
        QCOMPARE(card->title(), title);
        QCOMPARE(card->tint(), applyAllowed ? Style::orange() : Style::red());
        QCOMPARE(figures(page).last(), problems);
        // Unsaved changes, so only the errors decide.
        fixture.model->setEntryEnabled(fixture.idOf(1), false, std::nullopt);
        fixture.model->setEntryEnabled(fixture.idOf(1), true, std::nullopt);
        fixture.model->setProfiles({HostsProfile(Uuid::random(), "P", "house", false, {})});
        // With changes pending, Apply is on in the warnings case. In the error case it is off, and
        // its tooltip tells the user to fix the problems first.
        QCOMPARE(page.toolbar()->applyAction()->isEnabled(), applyAllowed);
        QCOMPARE(page.toolbar()->applyAction()->toolTip(),
                 applyAllowed ? QString("Back up /etc/hosts, save the changes, flush DNS")
                              : QString("Fix the problems first"));
        // The twin's row carries the warning mark.
        const QModelIndex mark = page.rows()->index(2, HostsTableModel::mark);
        QVERIFY(!mark.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(mark.data(Qt::ToolTipRole).toString().contains("listed twice"));
        QVERIFY(!page.rows()->index(0, HostsTableModel::mark).data(Qt::DecorationRole).isValid());
    }

    // Entry 2 has two findings, and the error must sort first. The tooltip joins every message
    // with newlines in that order, while the accessible text carries only the first message.
    void aRowWithAnErrorAndAWarningListsBothErrorFirst() {
        // The second line repeats a name (warning) and has a bad name (error).
        HostsFixture fixture("127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.1 a.test bad_name!\n");
        HostsPage page(*fixture.model);
        const auto& findings = HostsStatus::of(*fixture.model).findingsFor(fixture.idOf(2));
        QCOMPARE(findings.size(), std::size_t(2));
        QCOMPARE(findings[0]->level, HostsIssue::Level::error);
        const QModelIndex mark = page.rows()->index(2, HostsTableModel::mark);
        QCOMPARE(mark.data(Qt::ToolTipRole).toString(),
                 QString::fromStdString(findings[0]->message + "\n" + findings[1]->message));
        QCOMPARE(mark.data(Qt::AccessibleTextRole).toString(), QString::fromStdString(findings[0]->message));
    }

    // A bad address inside a profile block is listed with the profile's name and ": " before its
    // message. The block itself is read as one profile that is on, so the figure says "1 of 1" and
    // one chip named Work appears.
    void aFindingThatNamesAProfileIsListedWithItsName() {
        const std::string hosts =
            "127.0.0.1 localhost\n\n# >>> Quillfern profile: Work >>>\n999.0.0.9 w.test\n"
            "# <<< Quillfern profile: Work <<<\n";
        HostsFixture fixture(hosts);
        HostsPage page(*fixture.model);
        const QStringList shown = page.findChild<IssueList*>()->shownTexts();
        QVERIFY(!shown.isEmpty());
        // QVERIFY2 prints the actual first text if the prefix check fails.
        QVERIFY2(shown.first().startsWith("Work: "), qPrintable(shown.first()));
        QCOMPARE(figures(page).at(2), QString("1 of 1 Profiles on"));
        QCOMPARE(page.findChild<Chip*>()->text(), QString("Work"));
    }

    // Rows follow basicHosts order: row 1 is alpha.test and on, row 2 is off, and row 3 has the
    // comment "staging box".
    void rowsShowTheirEntries() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        const HostsTableModel& rows = *page.rows();
        // The on column's accessible text pairs the first name with the state, as in "alpha.test
        // on".
        QCOMPARE(rows.index(1, HostsTableModel::on).data(Qt::AccessibleTextRole).toString(),
                 QString("alpha.test on"));
        QCOMPARE(rows.index(2, HostsTableModel::on).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(rows.index(3, HostsTableModel::comment).data().toString(), QString("staging box"));
        // Off rows are dimmed.
        QCOMPARE(rows.index(2, HostsTableModel::names).data(Qt::ForegroundRole).value<QColor>(),
                 Style::secondary());
        // Rows that are on return no foreground, so the view's default color applies.
        QVERIFY(!rows.index(1, HostsTableModel::names).data(Qt::ForegroundRole).isValid());
        // Switching a row calls the model; the figures follow.
        page.rows()->setData(rows.index(1, HostsTableModel::on), Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(!fixture.entries()[1].enabled);
        QCOMPARE(figures(page).mid(0, 2), QStringList({"2 Lines on", "2 Turned off"}));
        QVERIFY(HostsStatus::of(*fixture.model).unsaved());
    }

    // contextSet(row) gives the whole selection when the clicked row is part of it, only the
    // clicked row otherwise, and an empty set for -1 (no row). Edit… is offered only for a single
    // id, and an empty set gives no menu.
    void contextMenusWorkOnTheSelectionOrTheClickedRow() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        const Uuid a = fixture.idOf(1), b = fixture.idOf(2), c = fixture.idOf(3);
        page.select({a, b});
        QCOMPARE(page.contextSet(1), std::set<Uuid>({a, b}));
        QCOMPARE(page.contextSet(3), std::set<Uuid>({c}));
        QCOMPARE(page.contextSet(-1), std::set<Uuid>());
        QCOMPARE(menuTexts(page.contextMenu({a, b}, &page)),
                 QStringList({"Turn On", "Turn Off", "-", "Delete"}));
        QCOMPARE(menuTexts(page.contextMenu({c}, &page)),
                 QStringList({"Edit…", "Turn On", "Turn Off", "-", "Delete"}));
        QVERIFY(!page.contextMenu({}, &page));

        // Turn Off on the pair; Edit… on one opens the editor for it; the selection stays.
        page.contextMenu({a, b}, &page)->actions().at(1)->trigger();
        QVERIFY(!fixture.entries()[1].enabled && !fixture.entries()[2].enabled);
        page.contextMenu({c}, &page)->actions().at(0)->trigger();
        QVERIFY(fixture.model->entryEditor() && fixture.model->entryEditor()->id() == c);
        QCOMPARE(page.selection(), std::set<Uuid>({a, b}));
        page.contextMenu({a, b}, &page)->actions().last()->trigger();
        // Deleting a and b leaves 2 of the 4 entries.
        QCOMPARE(fixture.entries().size(), std::size_t(2));
        QCOMPARE(page.selection(), std::set<Uuid>({a, b}));
    }

    // After any re-read every line gets a new id: the same lines stay selected (found by their
    // content, nearest where they were), or leave the selection; what is highlighted, the
    // selection and the toolbar's Edit and Delete agree, and Delete deletes what is highlighted.
    void theSelectionFollowsItsLinesThroughAReRead_data() {
        // Each row names a re-read, the entry positions selected before it and the positions
        // expected to be selected after it.
        QTest::addColumn<QString>("reRead");
        QTest::addColumn<QList<int>>("selected");  // positions among the file's own entries
        QTest::addColumn<QList<int>>("after");     // the positions selected after
        QTest::newRow("revert") << "revert" << QList<int>{1, 3} << QList<int>{1, 3};
        QTest::newRow("reload from disk") << "reload" << QList<int>{1, 3} << QList<int>{1, 3};
        QTest::newRow("apply") << "apply" << QList<int>{1, 2} << QList<int>{1, 2};
        // A new first line moves every old line down by one, so the line selected at position 2 is
        // expected at position 3.
        QTest::newRow("line added above, outside") << "insertAbove" << QList<int>{2} << QList<int>{3};
        QTest::newRow("selected line removed, outside") << "removeSelected" << QList<int>{2} << QList<int>{};
        // The edited line's content changes back on revert, so it leaves the selection while
        // position 3 stays selected.
        QTest::newRow("edited line reverted") << "revertEdit" << QList<int>{1, 3} << QList<int>{3};
        QTest::newRow("the second of two twins") << "twinReload" << QList<int>{2} << QList<int>{2};
        // When the selected line that is on disappears, the matching commented-out line must not
        // take over its selection.
        QTest::newRow("removed outside, its twin that is off stays")
            << "offTwinLeft" << QList<int>{1} << QList<int>{};
    }
    void theSelectionFollowsItsLinesThroughAReRead() {
        QFETCH(QString, reRead);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, after);
        const std::string twins = "127.0.0.1\tlocalhost\n10.0.0.1\tsame.test\n10.0.0.1\tsame.test\n";
        const std::string onAndOff = "127.0.0.1\tlocalhost\n10.0.0.1\tsame.test\n# 10.0.0.1\tsame.test\n";
        HostsFixture fixture(reRead == "twinReload"    ? twins
                             : reRead == "offTwinLeft" ? onAndOff
                                                       : basicHosts);
        fixture.writeForReal();
        HostsPage page(*fixture.model);
        // The page is shown and exposed so that the table has real rows for the highlight check
        // and can take the key press at the end.
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        std::set<Uuid> ids;
        for (int i : selected) ids.insert(fixture.idOf(std::size_t(i)));
        page.select(ids);

        AppModel& m = *fixture.model;
        if (reRead == "revert") {
            page.toolbar()->revertAction()->trigger();
        } else if (reRead == "reload" || reRead == "twinReload") {
            m.load();
        } else if (reRead == "apply") {
            // The selected line switched off is written and read back off.
            m.setEntryEnabled(fixture.idOf(1), false, std::nullopt);
            page.toolbar()->applyAction()->trigger();
            // Apply finishes asynchronously, so QTRY_VERIFY polls until the model is no longer
            // busy.
            QTRY_VERIFY(!m.busy());
            QCOMPARE(m.notice()->text, QString("Saved /etc/hosts and flushed the DNS cache."));
        } else if (reRead == "insertAbove" || reRead == "removeSelected") {
            // insertAbove prepends "new.test" to basicHosts. removeSelected rewrites the file with
            // only localhost and alpha.test, which drops the line selected at position 2.
            writeText(fixture.paths.hostsFile, reRead == "insertAbove"
                                                   ? "10.9.9.9\tnew.test\n" + basicHosts
                                                   : "127.0.0.1\tlocalhost\n10.0.0.1\talpha.test\n");
            // syncHostsFile re-reads the file after it was changed from outside, which gives every
            // line a new id.
            m.syncHostsFile();
        } else if (reRead == "offTwinLeft") {
            writeText(fixture.paths.hostsFile, "127.0.0.1\tlocalhost\n# 10.0.0.1\tsame.test\n");
            m.syncHostsFile();
        } else if (reRead == "revertEdit") {
            // saveEntry changes entry 1's comment to "edited". Revert then restores the content
            // that was read from disk.
            HostEntry edited = fixture.entries()[1];
            edited.comment = "edited";
            m.saveEntry(EntryEditRequest{edited, std::nullopt, false});
            page.toolbar()->revertAction()->trigger();
        }

        std::set<Uuid> expected;
        for (int i : after) expected.insert(fixture.idOf(std::size_t(i)));
        // Three views must agree: selection(), the table's selected rows mapped to entry ids, and
        // the toolbar. Edit is on only for exactly one line, and Delete is on for one or more.
        QCOMPARE(page.selection(), expected);
        std::set<Uuid> highlighted;
        for (const QModelIndex& row : page.table()->selectionModel()->selectedRows())
            highlighted.insert(page.rows()->entryID(row.row()));
        QCOMPARE(highlighted, expected);
        QCOMPARE(page.toolbar()->editAction()->isEnabled(), after.size() == 1);
        QCOMPARE(page.toolbar()->deleteAction()->isEnabled(), !after.isEmpty());

        // The Delete key deletes exactly those lines.
        const std::size_t before = fixture.entries().size();
        page.table()->setFocus();
        QTest::keyClick(page.table(), Qt::Key_Delete);
        QCOMPARE(fixture.entries().size(), before - std::size_t(after.size()));
        for (const HostEntry& entry : fixture.entries()) QVERIFY(!expected.contains(entry.id));
    }

    // Row 1 is selected, and a right-click on row 3 must leave that selection unchanged.
    void aRightClickLeavesTheSelectionAlone() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.select({fixture.idOf(1)});
        const QRect cell = page.table()->visualRect(page.rows()->index(3, HostsTableModel::names));
        QTest::mouseClick(page.table()->viewport(), Qt::RightButton, {}, cell.center());
        QCOMPARE(page.selection(), std::set<Uuid>({fixture.idOf(1)}));
        // Any context menu the click opened is closed so no popup outlives the test.
        for (QMenu* menu : page.findChildren<QMenu*>()) menu->close();
    }

    void theDeleteKeyDeletesTheSelection() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        page.show();
        page.table()->setFocus();
        QSignalSpy docChanged(fixture.model.get(), &AppModel::docChanged);
        QTest::keyClick(page.table(), Qt::Key_Delete);
        // With nothing selected, neither key removes anything. Backspace deletes just as Delete
        // does.
        QCOMPARE(fixture.entries().size(), std::size_t(4));  // nothing selected, nothing deleted
        const Uuid a = fixture.idOf(1);
        page.select({a});
        QTest::keyClick(page.table(), Qt::Key_Backspace);
        QCOMPARE(fixture.entries().size(), std::size_t(3));
        // After the deletion, position 1 holds the next entry, whose id differs from a.
        QVERIFY(fixture.model->doc().entries()[1].id != a);
    }

    // The click selects row 3 and the double-click opens the editor for that entry. It is a file
    // entry, so the editor has no profile id.
    void doubleClickEditsTheClickedRow() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QRect cell = page.table()->visualRect(page.rows()->index(3, HostsTableModel::names));
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(page.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(fixture.model->entryEditor());
        QCOMPARE(fixture.model->entryEditor()->id(), fixture.idOf(3));
        QVERIFY(!fixture.model->entryEditor()->profileID);
    }

    // Which toolbar buttons are enabled for a selection size, unsaved changes, an error and busy.
    void toolbarEnableMatrix_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("enabled");  // Add, Edit, Delete, Revert, Flush, Apply
        QTest::newRow("nothing") << 0 << false << false << false << "A...F.";
        QTest::newRow("one selected") << 1 << false << false << false << "AED.F.";
        QTest::newRow("two selected") << 2 << false << false << false << "A.D.F.";
        QTest::newRow("unsaved") << 0 << true << false << false << "A..RFP";
        QTest::newRow("unsaved, busy") << 1 << true << false << true << "AEDRF.";
        QTest::newRow("unsaved, error") << 2 << true << true << false << "A.DRF.";
        QTest::newRow("error only") << 0 << false << true << false << "A...F.";
    }
    void toolbarEnableMatrix() {
        QFETCH(int, selected);
        QFETCH(bool, unsaved);
        QFETCH(bool, error);
        QFETCH(bool, busy);
        QFETCH(QString, enabled);
        // The error case appends a line with an impossible address to basicHosts.
        HostsFixture fixture(error ? basicHosts + "999.0.0.1 bad.test\n" : basicHosts);
        HostsPage page(*fixture.model);
        std::set<Uuid> ids;
        for (int i = 0; i < selected; ++i) ids.insert(fixture.idOf(i));
        page.select(ids);
        if (unsaved) fixture.model->setEntryEnabled(fixture.idOf(1), false, std::nullopt);
        fixture.model->setBusy(busy);
        QString shown;
        const QString letters = "AEDRFP";
        const auto actions = page.toolbarActions();
        QCOMPARE(actions.size(), 6);
        // Builds the pattern string one action at a time, for example "A...F." when nothing is
        // selected or pending.
        for (int i = 0; i < actions.size(); ++i) shown += actions[i]->isEnabled() ? letters[i] : QChar('.');
        QCOMPARE(shown, enabled);
    }

    // Each action is checked as text, "symbol" property and tooltip, joined by "|".
    void toolbarTextsAndIcons() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        QStringList texts;
        for (const QAction* action : page.toolbarActions()) {
            texts << action->text() + "|" + action->property("symbol").toString() + "|" + action->toolTip();
        }
        QCOMPARE(texts,
                 QStringList({
                     "Add Line|plus|Add a hosts line",
                     "Edit|pencil|Edit the selected line",
                     "Delete|trash|Delete the selected lines",
                     "Revert|arrow.uturn.backward|Throw away changes not saved yet",
                     "Flush DNS|arrow.clockwise.circle|Flush the DNS cache (dscacheutil -flushcache; killall "
                     "-HUP mDNSResponder)",
                     "Apply|checkmark.circle.fill|Back up /etc/hosts, save the changes, flush DNS",
                 }));
        // Add Line on this page opens a new line of the file itself; Revert throws edits away.
        page.toolbar()->addLineAction()->trigger();
        QVERIFY(fixture.model->entryEditor() && fixture.model->entryEditor()->isNew);
        QVERIFY(!fixture.model->entryEditor()->profileID);
        // Switching entry 0 off and reverting turns it back on. With nothing left unsaved, Revert
        // disables itself.
        fixture.model->setEntryEnabled(fixture.idOf(0), false, std::nullopt);
        page.toolbar()->revertAction()->trigger();
        QVERIFY(fixture.entries()[0].enabled);
        QVERIFY(!page.toolbar()->revertAction()->isEnabled());
    }

    // "nonsense" cannot be read as an entry, so it appears only in InvalidLinesView. Removing it
    // changes the working copy's lines and leaves the file on disk as it was.
    void anUnreadableLineCanBeRemovedFromTheWorkingCopy() {
        HostsFixture fixture("127.0.0.1 localhost\nnonsense\n");
        HostsPage page(*fixture.model);
        auto* lines = page.findChild<InvalidLinesView*>();
        QCOMPARE(lines->lineCount(), 1);
        QCOMPARE(lines->rawText(0), QString("nonsense"));
        QVERIFY(!lines->parentWidget()->isHidden());
        lines->removeRow(0);
        QCOMPARE(fixture.model->doc().lines.size(), std::size_t(1));
        QCOMPARE(readText(fixture.paths.hostsFile), std::string("127.0.0.1 localhost\nnonsense\n"));
        // With the unreadable line gone, nothing is left to report, so the findings card hides.
        QVERIFY(cardTitled(page, {"Worth a look", "Fix before saving"})->isHidden());
    }

    // The read-error card stays hidden until the model reports a read error, then it shows with a
    // label for the message.
    void aReadErrorShowsInItsCard() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        Card* card = cardTitled(page, {"Couldn't read the hosts file"});
        QVERIFY(card->isHidden());
        fixture.model->setReadError(QString("Couldn't read /etc/hosts: <denied>"));
        QVERIFY(!card->isHidden());
        QVERIFY(card->findChild<QLabel*>() != nullptr);
    }

    // One added profile gives one chip tinted secondary. The pane is set to hosts first so that
    // the switch made by Edit Profiles can be observed.
    void theProfilesRowShowsChipsAndOpensTheProfilesPage() {
        HostsFixture fixture(basicHosts);
        HostsPage page(*fixture.model);
        fixture.model->addProfile("Work", "hammer");
        fixture.model->setPane(Pane::hosts);
        QCOMPARE(page.findChildren<Chip*>().size(), 1);
        QCOMPARE(page.findChild<Chip*>()->tint(), Style::secondary());
        auto* edit = page.findChild<QPushButton*>();
        QCOMPARE(edit->text(), QString("Edit Profiles"));
        edit->click();
        QCOMPARE(fixture.model->pane(), Pane::profiles);
    }

    // GatedApplier holds the flush until open() is called, which keeps the model busy in between.
    // During that time Apply is off but Flush DNS stays on.
    void applyIsOffWhileAFlushRunsAndFlushStaysOn() {
        HostsFixture fixture(basicHosts);
        auto gated = std::make_shared<GatedApplier>();
        fixture.model->setApplier(gated);
        HostsPage page(*fixture.model);
        fixture.model->setEntryEnabled(fixture.idOf(1), false, std::nullopt);
        QVERIFY(page.toolbar()->applyAction()->isEnabled());
        page.toolbar()->flushDNSAction()->trigger();
        QVERIFY(fixture.model->busy());
        QVERIFY(!page.toolbar()->applyAction()->isEnabled());
        QVERIFY(page.toolbar()->flushDNSAction()->isEnabled());
        gated->open();
        QTRY_VERIFY(!fixture.model->busy());
        // The change made before the flush is still unsaved, so Apply comes back once the model is
        // no longer busy.
        QVERIFY(page.toolbar()->applyAction()->isEnabled());
        QCOMPARE(fixture.model->notice()->text, QString("Flushed the DNS cache."));
    }

    // The road: switch a row off, Apply; the file changes and a backup is listed.
    void switchingARowOffAndApplyingWritesTheFile() {
        HostsFixture fixture(basicHosts);
        fixture.writeForReal();
        HostsPage page(*fixture.model);
        // Switching row 1 (alpha.test) off writes it as a commented line, and the save adds one
        // backup. Apply then disables because nothing is left unsaved.
        page.rows()->setData(page.rows()->index(1, HostsTableModel::on), Qt::Unchecked, Qt::CheckStateRole);
        page.toolbar()->applyAction()->trigger();
        QTRY_VERIFY(!fixture.model->busy());
        QCOMPARE(fixture.model->notice()->text, QString("Saved /etc/hosts and flushed the DNS cache."));
        QVERIFY(readText(fixture.paths.hostsFile).find("# 10.0.0.1\talpha.test") != std::string::npos);
        QCOMPARE(fixture.model->hostsBackups().size(), std::size_t(1));
        QVERIFY(!page.toolbar()->applyAction()->isEnabled());
        QCOMPARE(figures(page).mid(0, 2), QStringList({"2 Lines on", "2 Turned off"}));
    }

    // The first file has one line of each kind: system lines, an off line, a duplicate, a bad
    // address, an unreadable line and a profile block. That way every card and mark appears. The
    // second page uses basicHosts for a clean shot.
    void screenshots() {
        HostsFixture fixture(
            "127.0.0.1\tlocalhost\n255.255.255.255\tbroadcasthost\n::1 localhost\n"
            "10.0.0.1 alpha.test www.alpha.test # dev box\n# 10.0.0.2 beta.test\n"
            "10.0.0.1 alpha.test\n999.1.1.1 broken.test\nnot an entry line\n\n"
            "# >>> Quillfern profile: Work >>>\n10.1.0.1 work.test\n"
            "# <<< Quillfern profile: Work <<<\n");
        fixture.model->addProfile("Block distractions", "hand.raised");
        HostsPage page(*fixture.model);
        page.resize(1000, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.select({fixture.idOf(3)});
        saveShot(page, "hosts-page-findings");
        fixture.model->setSearch("alpha");
        saveShot(page, "hosts-page-search");

        HostsFixture clean(basicHosts);
        HostsPage cleanPage(*clean.model);
        cleanPage.resize(1000, 640);
        cleanPage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cleanPage));
        saveShot(cleanPage, "hosts-page-clean");
    }
};

QTEST_MAIN(HostsPageTest)
#include "tst_HostsPage.moc"
