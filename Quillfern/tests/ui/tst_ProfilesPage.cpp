// The Profiles page over the real model.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "HostsUiSupport.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/HostsToolbar.hpp"
#include "pages/profiles/ProfileTableModels.hpp"
#include "pages/profiles/ProfilesPage.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Returns the New Profile menu action whose text matches exactly, or nullptr when none does.
// Callers trigger the result at once, so the text must be one of the four items that the presets
// test pins.
QAction* preset(ProfilesPage& page, const QString& item) {
    for (QAction* action : page.newProfileMenu()->actions()) {
        if (action->text() == item) return action;
    }
    return nullptr;
}

// Collects profile names in the model's order, so a comparison against it checks both the names
// and their order.
QStringList names(const AppModel& model) {
    QStringList shown;
    for (const HostsProfile& profile : model.profiles()) shown << QString::fromStdString(profile.name);
    return shown;
}

// One Work block follows the file's two plain lines. Its active line and its commented line both
// become entries of the profile, so the captions say "2 lines". The commented x.test line is the
// second entry and starts off, which is why the tests can switch it on.
const std::string workHosts =
    "127.0.0.1 localhost\n10.0.0.1 a.test\n\n# >>> Quillfern profile: Work >>>\n"
    "10.1.0.1 w.test\n# 10.1.0.2 x.test\n# <<< Quillfern profile: Work <<<\n";

// Two blocks of one name, no saved copy: two profiles named "Work" with new ids at each read.
std::string twoWorkBlocks(bool first, bool second) {
    // The first block holds one entry and the second holds two, so the row count and the first
    // address tell the two profiles apart. For example, twoWorkBlocks(false, true) leaves a single
    // Work profile whose first address is 10.2.0.1.
    std::string text = "127.0.0.1 localhost\n";
    if (first)
        text += "\n# >>> Quillfern profile: Work >>>\n10.1.0.1 one.test\n# <<< Quillfern profile: Work <<<\n";
    if (second) {
        text +=
            "\n# >>> Quillfern profile: Work >>>\n10.2.0.1 two.test\n10.2.0.2 three.test\n"
            "# <<< Quillfern profile: Work <<<\n";
    }
    return text;
}

}  // namespace

// Each slot builds its own HostsFixture and page, so no state carries from one slot to the next.
class ProfilesPageTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once, before any other slot, so the theme is in place before the
    // symbol checks and before any page is built.
    void initTestCase() { ferrowind::installSymbolTheme(); }

    // Every symbol name these pages and their components show has an image.
    void everySymbolNameIsInTheTable() {
        // Starts from the page's own symbol list and adds the names its components use, so one
        // missing image fails the loop with that name as the message.
        QStringList names = ProfilesPage::symbols;
        names << "plus"
              << "minus"
              << "pencil"
              << "trash"
              << "arrow.uturn.backward"
              << "arrow.clockwise.circle"
              << "checkmark.circle.fill"
              << "stethoscope"
              << "exclamationmark.triangle"
              << "xmark.octagon.fill"
              << "exclamationmark.triangle.fill"
              << "xmark";
        for (const QString& name : names) QVERIFY2(ferrowind::hasSymbol(name), qPrintable(name));
        // Pins the exact list and its order. The symbol menu has one action per entry, eight in
        // all, and the editing test relies on action 5 being "house".
        QCOMPARE(ProfilesPage::symbols, QStringList({"square.stack.3d.up", "hand.raised", "hammer",
                                                     "server.rack", "flask", "house", "moon.zzz", "globe"}));
    }

    void noProfiles() {
        // With only the file's own line there are no profiles, so the list is empty and nothing
        // can be deleted.
        HostsFixture fixture("127.0.0.1 localhost\n");
        ProfilesPage page(*fixture.model);
        page.show();
        QCOMPARE(page.profileList()->model()->rowCount(), 0);
        QCOMPARE(page.emptyText(), QString("No profiles yet. Press New Profile."));
        QVERIFY(!page.deleteButton()->isEnabled());
        QVERIFY(!fixture.model->selectedProfile());
        // Add Line with no profile adds to the file itself.
        page.toolbar()->addLineAction()->trigger();
        // An editor with no profileID means the new line goes into the file's own lines.
        QVERIFY(fixture.model->entryEditor() && !fixture.model->entryEditor()->profileID);
    }

    void presetsMakeUniqueProfilesAndSelectThem() {
        HostsFixture fixture("127.0.0.1 localhost\n");
        ProfilesPage page(*fixture.model);
        QStringList items;
        // The menu items are read in their displayed order, so the compare also checks that order.
        for (const QAction* action : page.newProfileMenu()->actions()) items << action->text();
        QCOMPARE(items, QStringList({"Blank Profile", "Block Distractions", "Local Dev", "Staging"}));
        preset(page, "Block Distractions")->trigger();
        preset(page, "Block Distractions")->trigger();
        // The second "Block Distractions" gets the suffix " 2" because the name is taken. The
        // profile name uses a lower-case d while the menu text does not. "Blank Profile" produces
        // "New Profile".
        preset(page, "Blank Profile")->trigger();
        QCOMPARE(names(*fixture.model),
                 QStringList({"Block distractions", "Block distractions 2", "New Profile"}));
        // A preset carries its own symbol into the profile it makes.
        QCOMPARE(fixture.model->profiles()[1].symbol, std::string("hand.raised"));
        // Each creation selects the new profile, so after three triggers the last one, at index 2,
        // is the selection.
        QCOMPARE(fixture.model->selectedProfile(), fixture.model->profiles()[2].id);
        // QTRY polls until the name field catches up with the model's selection.
        QTRY_COMPARE(page.nameField()->text(), QString("New Profile"));
        QCOMPARE(page.profileList()->selectionModel()->selectedRows().first().row(), 2);
        QCOMPARE(page.symbolMenu()->actions().size(), 8);
    }

    void listRowsCountAllEntriesAndSwitchOnlyTheirProfile() {
        HostsFixture fixture(workHosts);
        fixture.model->addProfile("Empty", "house");
        ProfilesPage page(*fixture.model);
        const QAbstractItemModel& rows = *page.profileList()->model();
        // The caption counts every entry, including the commented one, and uses "line" in the
        // singular only for a count of one.
        QCOMPARE(rows.index(0, 0).data(ProfilesListModel::captionRole).toString(), QString("2 lines"));
        QCOMPARE(rows.index(1, 0).data(ProfilesListModel::captionRole).toString(), QString("0 lines"));
        QCOMPARE(rows.index(1, 1).data(Qt::AccessibleTextRole).toString(), QString("Empty on"));
        auto profiles = fixture.model->profiles();
        profiles[0].entries.pop_back();
        // Replacing the profile list through setProfiles refreshes the caption of a row that
        // already exists.
        fixture.model->setProfiles(profiles);
        QCOMPARE(rows.index(0, 0).data(ProfilesListModel::captionRole).toString(), QString("1 line"));

        const std::string before = fixture.model->hostsText();
        // Checking column 1 switches on only that row's profile. The Work profile stays on, the
        // saved list still holds just Work, and the hosts file text is unchanged, so switching
        // never writes to disk.
        page.profileList()->model()->setData(rows.index(1, 1), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(fixture.model->profiles()[1].enabled);
        QVERIFY(fixture.model->profiles()[0].enabled);
        QCOMPARE(fixture.model->savedProfiles().size(), std::size_t(1));  // nothing saved
        QCOMPARE(readText(fixture.paths.hostsFile), before);
    }

    void theFirstProfileIsSelectedOnShowAndClearingShowsSelectAProfile() {
        HostsFixture fixture(workHosts);
        ProfilesPage page(*fixture.model);
        // Nothing is selected until the page is shown.
        QVERIFY(!fixture.model->selectedProfile());
        page.show();
        QCOMPARE(fixture.model->selectedProfile(), fixture.model->profiles()[0].id);
        QTRY_COMPARE(page.emptyText(), QString());
        // Clearing the view's selection clears the model's selected profile too. The page then
        // shows "Select a profile." rather than the no-profiles text.
        page.profileList()->selectionModel()->clearSelection();
        QVERIFY(!fixture.model->selectedProfile());
        QTRY_COMPARE(page.emptyText(), QString("Select a profile."));
        QVERIFY(!page.deleteButton()->isEnabled());
    }

    void editingTheSelectedProfile() {
        HostsFixture fixture(workHosts);
        ProfilesPage page(*fixture.model);
        page.show();
        QTRY_COMPARE(page.nameField()->text(), QString("Work"));
        QCOMPARE(page.explanation(),
                 QString("On: these lines are written at the end of /etc/hosts when you press Apply."));
        // The switch turns Work off, and the explanation text follows the new state.
        page.onSwitch()->click();
        QVERIFY(!fixture.model->profiles()[0].enabled);
        QTRY_COMPARE(page.explanation(),
                     QString("Off: not in /etc/hosts. Switch it on here or from the menu bar."));
        // The typed text lands after "Work" because the cursor sits at the end of the field, which
        // gives "Work place".
        QTest::keyClicks(page.nameField(), " place");
        QCOMPARE(fixture.model->profiles()[0].name, std::string("Work place"));
        // Action 5 follows the order pinned in the symbol test, which gives "house".
        page.symbolMenu()->actions().at(5)->trigger();
        QCOMPARE(fixture.model->profiles()[0].symbol, std::string("house"));
        QVERIFY(fixture.model->hasUnsavedChanges());
        // Delete selects the first remaining profile, or none.
        page.deleteButton()->click();
        QVERIFY(fixture.model->profiles().empty());
        QTRY_COMPARE(page.emptyText(), QString("No profiles yet. Press New Profile."));
    }

    void findingsOfTheProfileOnly() {
        // An error in the file's own lines, one in the profile's entry, one naming the profile.
        const std::string hosts =
            "127.0.0.1 localhost\n999.0.0.1 file.test\n\n# >>> Quillfern profile: Work >>>\n999.1.1.1 "
            "w.test\n"
            "# <<< Quillfern profile: Work <<<\n";
        HostsFixture fixture(hosts);
        fixture.model->addProfile("Off", "house");
        ProfilesPage page(*fixture.model);
        // The selection is set directly, without showing the page, so the findings come from the
        // selection alone.
        fixture.model->setSelectedProfile(fixture.model->profiles()[0].id);
        QTRY_VERIFY(!page.findingTexts().isEmpty());
        const QStringList shown = page.findingTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains("999.1.1.1") && !shown[0].startsWith("Work"), qPrintable(shown[0]));

        // A profile that is off is not judged; switched on, its findings appear at once.
        auto profiles = fixture.model->profiles();
        // Gives the added profile, which is off, one entry with the address "bad".
        profiles[1].entries = {HostEntry{Uuid::random(), "bad", {"o.test"}, "", true}};
        fixture.model->setProfiles(profiles);
        fixture.model->setSelectedProfile(profiles[1].id);
        QTRY_COMPARE(page.nameField()->text(), QString("Off"));
        // An off profile has no findings shown. Switching it on brings its one finding back
        // without a reload.
        QVERIFY(page.findingTexts().isEmpty());
        page.onSwitch()->click();
        QTRY_COMPARE(page.findingTexts().size(), 1);
    }

    void entriesTableContextMenuAndToolbarActOnTheProfile() {
        HostsFixture fixture(workHosts);
        ProfilesPage page(*fixture.model);
        page.show();
        const HostsProfile work = fixture.model->profiles()[0];
        QTRY_COMPARE(page.entriesTable()->model()->rowCount(), 2);
        QCOMPARE(page.entriesTable()->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QString("x.test on"));
        // Rows that are off are not dimmed.
        QVERIFY(!page.entriesTable()->model()->index(1, 2).data(Qt::ForegroundRole).isValid());
        const Uuid first = work.entries[0].id, second = work.entries[1].id;
        page.select({first, second});
        // Asking about row 0, which lies inside the selection, returns the whole selection.
        QCOMPARE(page.contextSet(0), std::set<Uuid>({first, second}));
        QStringList items;
        for (QAction* action : page.contextMenu({first, second}, &page)->actions()) items << action->text();
        // Several entries give only Delete; a single entry adds Edit…; an empty set gives no menu
        // at all.
        QCOMPARE(items, QStringList({"Delete"}));
        items.clear();
        for (QAction* action : page.contextMenu({first}, &page)->actions()) items << action->text();
        QCOMPARE(items, QStringList({"Edit…", "Delete"}));
        QVERIFY(!page.contextMenu({}, &page));

        // The Delete key does nothing here.
        page.entriesTable()->setFocus();
        // The Delete key leaves both entries in place.
        QTest::keyClick(page.entriesTable(), Qt::Key_Delete);
        QCOMPARE(fixture.model->profiles()[0].entries.size(), std::size_t(2));

        // The row switch and the toolbar act on the profile's entries.
        page.entriesTable()->model()->setData(page.entriesTable()->model()->index(1, 0), Qt::Checked,
                                              Qt::CheckStateRole);
        // The check state in column 0 switches the entry itself on; it starts commented.
        QVERIFY(fixture.model->profiles()[0].entries[1].enabled);
        page.select({second});
        page.toolbar()->editAction()->trigger();
        // Edit and Add Line both open the editor bound to the Work profile, not to the file.
        QCOMPARE(fixture.model->entryEditor()->profileID, std::optional<Uuid>(work.id));
        page.toolbar()->addLineAction()->trigger();
        QCOMPARE(fixture.model->entryEditor()->profileID, std::optional<Uuid>(work.id));
        page.toolbar()->deleteAction()->trigger();
        // Delete removes the one selected entry from the profile, while the file's own two
        // entries, localhost and a.test, stay.
        QCOMPARE(fixture.model->profiles()[0].entries.size(), std::size_t(1));
        QCOMPARE(fixture.entries().size(), std::size_t(2));
    }

    void blockingSites_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<int>("added");
        // A comma-separated list counts as two sites, even when one is written as a URL with a
        // scheme, path and capital letters. Whitespace alone adds nothing.
        QTest::newRow("two sites") << "news.example, https://Video.example/watch" << true << 2;
        QTest::newRow("spaces only") << "   " << false << 0;
        QTest::newRow("www twin") << "www.site.example" << true << 1;
    }
    void blockingSites() {
        QFETCH(QString, typed);
        QFETCH(bool, addEnabled);
        QFETCH(int, added);
        HostsFixture fixture(workHosts);
        ProfilesPage page(*fixture.model);
        page.show();
        const std::size_t before = fixture.model->profiles()[0].entries.size();
        // Tabs and spaces alone keep the Add button disabled.
        page.sitesField()->setText(" \t ");
        QVERIFY(!page.addSitesButton()->isEnabled());
        page.sitesField()->setText(typed);
        QCOMPARE(page.addSitesButton()->isEnabled(), addEnabled);
        // Return submits whatever is typed and clears the field.
        QTest::keyClick(page.sitesField(), Qt::Key_Return);
        QCOMPARE(page.sitesField()->text(), QString());
        QCOMPARE(fixture.model->profiles()[0].entries.size(), before + added);
    }

    void theSitesTextSurvivesAProfileChange() {
        HostsFixture fixture(workHosts);
        fixture.model->addProfile("Other", "globe");
        ProfilesPage page(*fixture.model);
        page.show();
        // The selection and the typed text are set before the profile is selected again, which is
        // the same profile the page already shows.
        page.sitesField()->setText("half typed");
        page.select({fixture.model->profiles()[0].entries[0].id});
        fixture.model->setSelectedProfile(fixture.model->profiles()[0].id);
        QCOMPARE(page.sitesField()->text(), QString("half typed"));
        // The entry selection survives as well as the typed text.
        QCOMPARE(page.selection().size(), std::size_t(1));
    }

    // A re-read gives a profile's entries new ids: the same entries stay selected and
    // highlighted, and Edit and Delete act on them.
    void theEntrySelectionFollowsItsLinesThroughAReRead_data() {
        QTest::addColumn<QString>("reRead");
        QTest::newRow("reload from disk") << "reload";
        QTest::newRow("revert") << "revert";
        QTest::newRow("apply") << "apply";
        QTest::newRow("changed outside") << "outside";
    }
    void theEntrySelectionFollowsItsLinesThroughAReRead() {
        QFETCH(QString, reRead);
        HostsFixture fixture(workHosts);
        // Makes the fixture write its files for real, which the apply branch below goes through.
        fixture.writeForReal();
        AppModel& m = *fixture.model;
        ProfilesPage page(m);
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(m.selectedProfile());
        // The ids are read again on each call because a re-read replaces them. Comparisons after
        // the re-read therefore use the new ids.
        const auto entryIDs = [&] {
            std::vector<Uuid> ids;
            for (const HostEntry& entry : m.profiles().front().entries) ids.push_back(entry.id);
            return ids;
        };
        page.select({entryIDs()[1]});
        if (reRead == "reload") {
            m.load();
        } else if (reRead == "revert") {
            // The added site is never applied, so Revert must discard it and leave the Work
            // entries as they were on disk.
            m.addBlockedSites("more.example", *m.selectedProfile());
            page.toolbar()->revertAction()->trigger();
        } else if (reRead == "apply") {
            m.addBlockedSites("more.example", *m.selectedProfile());
            page.toolbar()->applyAction()->trigger();
            // Apply finishes asynchronously, so the test waits until the model is no longer busy.
            QTRY_VERIFY(!m.busy());
        } else {
            // The outside edit adds a line before the block but leaves the Work block unchanged,
            // and syncHostsFile picks it up.
            writeText(fixture.paths.hostsFile, "10.9.9.9 first.test\n" + workHosts);
            m.syncHostsFile();
        }
        // Lets queued updates reach the page before the checks.
        QCoreApplication::processEvents();
        QVERIFY(m.selectedProfile());
        QCOMPARE(m.profiles().front().entries[1].address, std::string("10.1.0.2"));
        QCOMPARE(page.selection(), std::set<Uuid>{entryIDs()[1]});
        std::set<Uuid> highlighted;
        for (const QModelIndex& row : page.entriesTable()->selectionModel()->selectedRows())
            highlighted.insert(entryIDs()[std::size_t(row.row())]);
        QCOMPARE(highlighted, page.selection());
        QVERIFY(page.toolbar()->editAction()->isEnabled());
        page.toolbar()->editAction()->trigger();
        // The editor opens on the same line, which shows that Edit acts on the followed selection.
        QVERIFY(m.entryEditor() && m.entryEditor()->entry.address == "10.1.0.2");
    }

    // Of two profiles named alike that come from blocks without a saved copy, the page stays on
    // the one selected through Reload from Disk, which gives both new ids, and the toolbar acts on it.
    void theSelectedNamesakeStaysSelectedThroughAReload() {
        HostsFixture fixture(twoWorkBlocks(true, true));
        AppModel& m = *fixture.model;
        ProfilesPage page(m);
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Both blocks read as profiles with the same name, so only their position and entries tell
        // them apart.
        QCOMPARE(names(m), QStringList({"Work", "Work"}));
        page.profileList()->selectRow(1);
        QCOMPARE(m.selectedProfile(), m.profiles()[1].id);
        // Row 1 is the two-entry block.
        QTRY_COMPARE(page.entriesTable()->model()->rowCount(), 2);
        const Uuid before = m.profiles()[1].id;
        m.load();
        QCoreApplication::processEvents();
        // Reload from Disk gives the profile a new id, yet the selection stays on row 1.
        QVERIFY(m.profiles()[1].id != before);
        QCOMPARE(m.selectedProfile(), m.profiles()[1].id);
        QCOMPARE(page.profileList()->selectionModel()->selectedRows().value(0).row(), 1);
        QTRY_COMPARE(page.entriesTable()->model()->rowCount(), 2);

        page.toolbar()->addLineAction()->trigger();
        // Add Line binds to the new id of the selected namesake, not to the first profile with
        // that name.
        QCOMPARE(m.entryEditor()->profileID, std::optional<Uuid>(m.profiles()[1].id));
        page.select({m.profiles()[1].entries[0].id});
        page.toolbar()->deleteAction()->trigger();
        QCOMPARE(m.profiles()[0].entries.size(), std::size_t(1));
        QCOMPARE(m.profiles()[1].entries.size(), std::size_t(1));
        QCOMPARE(m.profiles()[1].entries[0].address, std::string("10.2.0.2"));

        // Deleting it still selects the first profile left.
        page.deleteButton()->click();
        QCoreApplication::processEvents();
        QCOMPARE(names(m), QStringList({"Work"}));
        QCOMPARE(m.selectedProfile(), m.profiles()[0].id);
        QTRY_COMPARE(page.emptyText(), QString());
    }

    // When the selected block is gone, another of its name is not taken for it; when the other
    // one goes, the page stays on the selected one by its lines.
    void aNamesakeIsNotTakenForTheSelectedProfile_data() {
        QTest::addColumn<bool>("keepFirst");
        QTest::addColumn<bool>("keepSecond");
        QTest::addColumn<int>("selected");  // -1: none
        // Row 1, the second block, is selected. In the first case only the first block survives
        // and must not inherit the selection. In the second case only the selected block survives
        // and stays selected, identified by its first address, 10.2.0.1.
        QTest::newRow("selected block gone") << true << false << -1;
        QTest::newRow("other block gone") << false << true << 0;
    }
    void aNamesakeIsNotTakenForTheSelectedProfile() {
        QFETCH(bool, keepFirst);
        QFETCH(bool, keepSecond);
        QFETCH(int, selected);
        HostsFixture fixture(twoWorkBlocks(true, true));
        AppModel& m = *fixture.model;
        ProfilesPage page(m);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.profileList()->selectRow(1);
        // The file is rewritten before load, so each case ends with a single profile.
        writeText(fixture.paths.hostsFile, twoWorkBlocks(keepFirst, keepSecond));
        m.load();
        QCoreApplication::processEvents();
        QCOMPARE(m.profiles().size(), std::size_t(1));
        if (selected < 0) {
            QVERIFY(!m.selectedProfile());
            QTRY_COMPARE(page.emptyText(), QString("Select a profile."));
            QVERIFY(page.profileList()->selectionModel()->selectedRows().isEmpty());
            QTRY_VERIFY(!page.deleteButton()->isEnabled());
        } else {
            QCOMPARE(m.selectedProfile(), m.profiles()[0].id);
            QCOMPARE(m.profiles()[0].entries[0].address, std::string("10.2.0.1"));
            QTRY_COMPARE(page.emptyText(), QString());
        }
    }

    // Two profiles whose names mark alike ("Work", "Work "): after Apply each keeps its own
    // entries, whichever of them is on.
    void profilesNamedAlikeKeepTheirEntriesThroughApply() {
        // Runs once with the first profile on and once with it off, each time with a fresh fixture
        // and page.
        for (bool firstOn : {true, false}) {
            HostsFixture fixture("127.0.0.1 localhost\n");
            fixture.writeForReal();
            ProfilesPage page(*fixture.model);
            preset(page, "Blank Profile")->trigger();
            preset(page, "Blank Profile")->trigger();
            const auto ids =
                std::vector<Uuid>{fixture.model->profiles()[0].id, fixture.model->profiles()[1].id};
            fixture.model->setProfileName(ids[0], "Work");
            // The names differ only by a trailing space.
            fixture.model->setProfileName(ids[1], "Work ");
            fixture.model->addBlockedSites("first.example", ids[0]);
            fixture.model->addBlockedSites("second.example", ids[1]);
            fixture.model->setProfileEnabled(ids[0], firstOn);
            fixture.model->setProfileEnabled(ids[1], true);
            const std::vector<HostsProfile> before = fixture.model->profiles();
            page.toolbar()->applyAction()->trigger();
            QTRY_VERIFY(!fixture.model->busy());
            QCOMPARE(fixture.model->notice()->text, QString("Saved /etc/hosts and flushed the DNS cache."));
            // After Apply, both the current and the saved profile lists equal the list taken
            // before Apply, so each profile keeps its own site, and nothing is left unsaved.
            QCOMPARE(fixture.model->profiles(), before);
            QCOMPARE(fixture.model->savedProfiles(), before);
            QVERIFY(!fixture.model->hasUnsavedChanges());
        }
    }

    void screenshots() {
        HostsFixture fixture(workHosts);
        fixture.model->addProfile("Block distractions", "hand.raised");
        // Adds three comma-separated items to the selected profile, one of them "bad name".
        fixture.model->addBlockedSites("news.example, video.example, bad name",
                                       *fixture.model->selectedProfile());
        auto profiles = fixture.model->profiles();
        // Switches the second profile on through setProfiles before the page is built.
        profiles[1].enabled = true;
        fixture.model->setProfiles(profiles);
        ProfilesPage page(*fixture.model);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The short waits let the page repaint before each image is saved.
        QTest::qWait(10);
        saveShot(page, "profiles-page");
        // Clearing the selection gives the "Select a profile." state for the second image.
        fixture.model->setSelectedProfile(std::nullopt);
        QTest::qWait(10);
        saveShot(page, "profiles-page-none-selected");
        // A separate fixture with no profiles gives the empty state.
        HostsFixture empty("127.0.0.1 localhost\n");
        ProfilesPage emptyPage(*empty.model);
        emptyPage.resize(1000, 500);
        emptyPage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&emptyPage));
        saveShot(emptyPage, "profiles-page-empty");
    }
};

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ProfilesPageTest)
#include "tst_ProfilesPage.moc"
