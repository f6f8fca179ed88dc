/*
 * Exercises AppModel's editing of the hosts file and its profiles through ModelFixture. Each test
 * loads hosts text and working profiles with loadText, calls one editing method, and checks the
 * document, the profiles, the open editor request and signal counts. The helpers build entries and
 * profiles with random ids and flatten results to addresses, names or hostname lists, so
 * comparisons read as plain strings. The sample file mixes comments, a disabled entry, blank and
 * unrecognised lines, so the search, invalid-line and round-trip checks meet every kind of line.
 */
#include <QSignalSpy>
#include <QtTest>

#include "ModelTestSupport.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Every call draws a fresh random id, so two entries with the same address and names still compare
// unequal and are found separately by id.
HostEntry entry(const std::string& address, std::vector<std::string> names, const std::string& comment = "") {
    return HostEntry{Uuid::random(), address, std::move(names), comment, true};
}

// A profile with a random id and the fixed symbol "star", disabled unless asked; only the
// addProfile test looks at the symbol.
HostsProfile profile(const std::string& name, std::vector<HostEntry> entries = {}, bool enabled = false) {
    return HostsProfile{Uuid::random(), name, "star", enabled, std::move(entries)};
}

// Keeps each entry's address in list order, so whole lists of entries compare as plain strings;
// the two helpers below do the same for profile names and hostname lists.
std::vector<std::string> addresses(const std::vector<HostEntry>& entries) {
    std::vector<std::string> result;
    for (const HostEntry& e : entries) result.push_back(e.address);
    return result;
}

std::vector<std::string> profileNames(const std::vector<HostsProfile>& profiles) {
    std::vector<std::string> result;
    for (const HostsProfile& p : profiles) result.push_back(p.name);
    return result;
}

std::vector<std::vector<std::string>> hostnameLists(const std::vector<HostEntry>& entries) {
    std::vector<std::vector<std::string>> result;
    for (const HostEntry& e : entries) result.push_back(e.hostnames);
    return result;
}

// The model with the hosts file's text as loaded and the given working profiles.
void loadText(AppModel& m, const std::string& text, std::vector<HostsProfile> profiles = {}) {
    // The raw text and the parsed document are set separately; revertHosts is later checked
    // against both.
    m.setHostsText(text);
    m.setDoc(HostsDocument::parse(text));
    // This takes a copy before the next line moves the vector, so the saved and working lists
    // start equal; swapping the two lines would hand setSavedProfiles a moved-from vector.
    m.setSavedProfiles(profiles);
    m.setProfiles(std::move(profiles));
}

const std::string sampleHosts =
    "##\n"
    "# Host Database\n"
    "127.0.0.1\tlocalhost\n"
    "10.0.0.5\tapi.test\t# Dev box\n"
    "# 10.0.0.6\tOld.Example.com\n"
    "\n"
    "not-an-entry\n"
    "   \t \n"
    "192.168.1.20\tnas.local\n";

}  // namespace

class AppModelEditingTests : public QObject {
    Q_OBJECT

private slots:
    // The search is trimmed of spaces, tabs and no-break spaces but not of line feeds, then
    // matched without regard to case against address, host names and comment.
    void filteredEntriesMatchAddressNamesAndComment_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty: every file entry")
            << "" << QStringList{"127.0.0.1", "10.0.0.5", "10.0.0.6", "192.168.1.20"};
        // Whitespace alone, the no-break space included, trims to nothing and behaves like the
        // empty search.
        QTest::newRow("spaces only") << " \t\u00a0"
                                     << QStringList{"127.0.0.1", "10.0.0.5", "10.0.0.6", "192.168.1.20"};
        QTest::newRow("comment, trimmed and caseless") << "  DEV \t" << QStringList{"10.0.0.5"};
        QTest::newRow("address part") << "10.0.0" << QStringList{"10.0.0.5", "10.0.0.6"};
        QTest::newRow("upper-case name in the file") << "old.example" << QStringList{"10.0.0.6"};
        QTest::newRow("name part") << ".local" << QStringList{"192.168.1.20"};
        QTest::newRow("no match") << "nothing" << QStringList{};
        QTest::newRow("inner space is kept") << "dev box" << QStringList{"10.0.0.5"};
        // The trailing line feed survives trimming, so "dev\n" matches no comment.
        QTest::newRow("a line break is not trimmed") << "dev\n" << QStringList{};
    }

    void filteredEntriesMatchAddressNamesAndComment() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        ModelFixture f;
        // A profile's entries are never listed here.
        loadText(*f.model, sampleHosts, {profile("Work", {entry("10.0.0.9", {"dev.test"})}, true)});
        f.model->setSearch(search);
        QStringList found;
        // Converted to a QStringList so it compares directly with the data column.
        for (const std::string& a : addresses(f.model->filteredEntries())) found << QString::fromStdString(a);
        QCOMPARE(found, expected);
    }

    void invalidLinesAreTheUnrecognisedOnes() {
        ModelFixture f;
        loadText(*f.model, sampleHosts + "  word\n#comment\n127.0.0.1\n");
        const auto lines = f.model->invalidLines();
        QStringList raws;
        for (const HostsLine& line : lines) raws << QString::fromStdString(std::string(line.raw()));
        QCOMPARE(raws, (QStringList{"not-an-entry", "  word", "127.0.0.1"}));
    }

    // newEntry emits once and opens a new, enabled request for the loopback address with no names
    // or comment, tied to the profile id given.
    void newEntryOpensTheEditor() {
        ModelFixture f;
        QSignalSpy spy(f.model.get(), &AppModel::entryEditorChanged);
        const Uuid profileID = Uuid::random();
        f.model->newEntry(profileID);
        QCOMPARE(spy.count(), 1);
        const EntryEditRequest request = *f.model->entryEditor();
        QCOMPARE(request.entry.address, std::string("127.0.0.1"));
        QVERIFY(request.entry.hostnames.empty());
        QVERIFY(request.entry.comment.empty());
        QVERIFY(request.entry.enabled);
        QVERIFY(request.isNew);
        QVERIFY(request.profileID == profileID);
        QVERIFY(request.id() == request.entry.id);

        // With no profile the request carries no profile id, and each call starts a different
        // entry.
        f.model->newEntry(std::nullopt);
        QVERIFY(!f.model->entryEditor()->profileID);
        QVERIFY(f.model->entryEditor()->entry.id != request.entry.id);
    }

    // editEntry looks for the id in the named profile first, then in the file's entries; a
    // profile's entry is found only when its own profile id is given.
    void editEntryFindsTheEntryOrFallsBackToTheFile() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostEntry inProfile = entry("10.0.0.9", {"dev.test"});
        const HostsProfile work = profile("Work", {inProfile});
        loadText(m, sampleHosts, {work});
        const HostEntry fileEntry = m.doc().entries()[1];

        m.editEntry(inProfile.id, work.id);
        QVERIFY(m.entryEditor()->entry == inProfile);
        QVERIFY(m.entryEditor()->profileID == work.id);
        QVERIFY(!m.entryEditor()->isNew);

        // The file's entry, asked for with a profile that exists: opened as a file entry.
        m.editEntry(fileEntry.id, work.id);
        QVERIFY(m.entryEditor()->entry == fileEntry);
        QVERIFY(!m.entryEditor()->profileID);

        // A profile that does not exist.
        m.editEntry(fileEntry.id, Uuid::random());
        QVERIFY(m.entryEditor()->entry == fileEntry);
        QVERIFY(!m.entryEditor()->profileID);

        // A profile entry asked for without its profile is not found.
        m.setEntryEditor(std::nullopt);
        QSignalSpy spy(&m, &AppModel::entryEditorChanged);
        m.editEntry(inProfile.id, std::nullopt);
        // An unknown entry in an existing profile: found neither there nor in the file.
        m.editEntry(Uuid::random(), work.id);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!m.entryEditor());
    }

    // With a profile id, saveEntry replaces the profile's entry of the same id, notifies profiles
    // but not the document, and closes the editor.
    void saveEntryIntoAProfile() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostEntry existing = entry("10.0.0.9", {"dev.test"});
        const HostsProfile work = profile("Work", {existing});
        loadText(m, sampleHosts, {work});

        HostEntry changed = existing;
        changed.address = "10.0.0.10";
        m.setEntryEditor(EntryEditRequest{changed, work.id, false});
        QSignalSpy profilesSpy(&m, &AppModel::profilesChanged);
        QSignalSpy docSpy(&m, &AppModel::docChanged);
        m.saveEntry(*m.entryEditor());
        QCOMPARE(profilesSpy.count(), 1);
        QCOMPARE(docSpy.count(), 0);
        QVERIFY(!m.entryEditor());
        QCOMPARE(addresses(m.profiles()[0].entries), std::vector<std::string>{"10.0.0.10"});

        // Not there yet: appended, whatever isNew says.
        const HostEntry added = entry("10.0.0.11", {"b.test"});
        // isNew is false, yet the id is not in the profile, so the entry is appended.
        m.saveEntry(EntryEditRequest{added, work.id, false});
        QCOMPARE(addresses(m.profiles()[0].entries), (std::vector<std::string>{"10.0.0.10", "10.0.0.11"}));
        QVERIFY(m.hasUnsavedChanges());
    }

    // Without a profile, an existing entry is replaced on its own line and a new one becomes the
    // last line.
    void saveEntryIntoTheFile() {
        ModelFixture f;
        AppModel& m = *f.model;
        loadText(m, sampleHosts);
        HostEntry changed = m.doc().entries()[1];
        changed.hostnames.push_back("www.api.test");
        m.saveEntry(EntryEditRequest{changed, std::nullopt, false});
        QVERIFY(m.doc().entries()[1] == changed);
        // Matching the line count of a fresh parse shows the edit rewrote the line instead of
        // adding one.
        QCOMPARE(m.doc().lines.size(), HostsDocument::parse(sampleHosts).lines.size());

        const HostEntry added = entry("10.1.1.1", {"new.test"});
        m.saveEntry(EntryEditRequest{added, std::nullopt, true});
        QVERIFY(m.doc().lines.back().entry() == added);
        QVERIFY(m.hasUnsavedChanges());
    }

    // The profile was deleted while its editor was open: the entry goes to the file's lines.
    void saveEntryOfADeletedProfile() {
        ModelFixture f;
        AppModel& m = *f.model;
        loadText(m, sampleHosts);
        const Uuid gone = Uuid::random();
        const size_t lines = m.doc().lines.size();

        const HostEntry fresh = entry("10.2.2.2", {"fresh.test"});
        // The unknown profile id falls back to the file, so the new entry becomes one more line at
        // the end.
        m.saveEntry(EntryEditRequest{fresh, gone, true});
        QCOMPARE(m.doc().lines.size(), lines + 1);
        QVERIFY(m.doc().lines.back().entry() == fresh);

        HostEntry fileEntry = m.doc().entries()[0];
        fileEntry.comment = "loopback";
        // An existing file entry is edited in place although the request names the vanished
        // profile.
        m.saveEntry(EntryEditRequest{fileEntry, gone, false});
        QVERIFY(m.doc().entries()[0] == fileEntry);

        // An existing entry that no line carries changes nothing but still closes the sheet.
        const HostsDocument before = m.doc();
        // Random id and not new: neither the vanished profile nor any line can take it.
        m.setEntryEditor(EntryEditRequest{entry("10.3.3.3", {"x.test"}), gone, false});
        m.saveEntry(*m.entryEditor());
        QVERIFY(m.doc() == before);
        QVERIFY(!m.entryEditor());
    }

    void setEntryEnabled() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostEntry inProfile = entry("10.0.0.9", {"dev.test"});
        const HostsProfile work = profile("Work", {inProfile});
        loadText(m, sampleHosts, {work});
        const HostEntry fileEntry = m.doc().entries()[1];

        QSignalSpy profilesSpy(&m, &AppModel::profilesChanged);
        QSignalSpy docSpy(&m, &AppModel::docChanged);
        // A profile entry is changed inside its profile and signals profilesChanged once per call.
        m.setEntryEnabled(inProfile.id, false, work.id);
        QVERIFY(!m.profiles()[0].entries[0].enabled);
        QCOMPARE(profilesSpy.count(), 1);
        // Setting the same flag again is still a change in place and notifies.
        m.setEntryEnabled(inProfile.id, false, work.id);
        QCOMPARE(profilesSpy.count(), 2);

        // The file's entry with a profile that does not hold it: falls back to the file.
        m.setEntryEnabled(fileEntry.id, false, work.id);
        // The file's entry is switched off in the document, which signals docChanged.
        QVERIFY(!m.doc().entries()[1].enabled);
        QCOMPARE(docSpy.count(), 1);
        // Disabling is written as a "# " prefix on the entry's own line.
        QVERIFY(m.doc().lines[3].text().starts_with("# 10.0.0.5"));
        // Re-enabled with no profile id; the render below shows the "# " prefix is removed
        // exactly, leaving the original text.
        m.setEntryEnabled(fileEntry.id, true, std::nullopt);
        // Back as read: written exactly as before.
        QCOMPARE(m.doc().render({}), sampleHosts);

        // Unknown ids change nothing and notify nobody.
        m.setEntryEnabled(Uuid::random(), false, work.id);
        // The profile's entry asked for without its profile: not found in the file, so nothing
        // happens.
        m.setEntryEnabled(inProfile.id, true, std::nullopt);
        QCOMPARE(profilesSpy.count(), 2);
        QCOMPARE(docSpy.count(), 2);
    }

    // deleteEntries removes ids only from the named profile when it exists, and only from the
    // file's lines otherwise; ids from the other place are ignored.
    void deleteEntries() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostEntry a = entry("10.0.0.1", {"a.test"});
        const HostEntry b = entry("10.0.0.2", {"b.test"});
        const HostEntry c = entry("10.0.0.3", {"c.test"});
        const HostsProfile work = profile("Work", {a, b, c});
        loadText(m, sampleHosts, {work});
        const auto fileEntries = m.doc().entries();

        // fileEntries[0] is localhost; it survives because the call names Work.
        m.deleteEntries({a.id, c.id, fileEntries[0].id}, work.id);
        QCOMPARE(addresses(m.profiles()[0].entries), std::vector<std::string>{"10.0.0.2"});
        QCOMPARE(m.doc().entries().size(), fileEntries.size());

        m.deleteEntries({fileEntries[0].id, fileEntries[3].id, b.id}, std::nullopt);
        QCOMPARE(addresses(m.doc().entries()), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
        QCOMPARE(m.profiles()[0].entries.size(), size_t(1));

        // A profile that is gone: the file's lines.
        m.deleteEntries({fileEntries[1].id}, Uuid::random());
        QCOMPARE(addresses(m.doc().entries()), std::vector<std::string>{"10.0.0.6"});
    }

    // removeLine matches a line's own id; here the sample's single invalid line. An unknown id
    // removes nothing.
    void removeLineByItsOwnID() {
        ModelFixture f;
        AppModel& m = *f.model;
        loadText(m, sampleHosts);
        const auto invalid = m.invalidLines();
        QCOMPARE(invalid.size(), size_t(1));
        const size_t before = m.doc().lines.size();
        m.removeLine(invalid[0].id());
        QCOMPARE(m.doc().lines.size(), before - 1);
        QVERIFY(m.invalidLines().empty());
        m.removeLine(Uuid::random());
        QCOMPARE(m.doc().lines.size(), before - 1);
    }

    void revertHostsDropsWindowEdits() {
        ModelFixture f;
        AppModel& m = *f.model;
        const std::string text =
            "127.0.0.1\tlocalhost\n\n# >>> Quillfern profile: Work >>>\n10.0.0.5\tdev.test\n"
            "# <<< Quillfern profile: Work <<<\n";
        const HostsDocument parsed = HostsDocument::parse(text);
        // merge pairs the two profiles with the file's marked block, and the result serves as both
        // the saved and the working list.
        std::vector<HostsProfile> saved = parsed.merge({profile("Work"), profile("Home")});
        loadText(m, text, saved);

        // Three kinds of window edits: a new file entry, a new profile, and a disabled profile
        // entry.
        m.saveEntry(EntryEditRequest{entry("10.9.9.9", {"x.test"}), std::nullopt, true});
        m.addProfile("New", "star");
        m.setEntryEnabled(m.profiles()[0].entries[0].id, false, m.profiles()[0].id);
        QVERIFY(m.hasUnsavedChanges());

        QSignalSpy stateSpy(&m, &AppModel::hostsStateChanged);
        // One revert restores profiles, document and text together and emits hostsStateChanged
        // once.
        m.revertHosts();
        QCOMPARE(stateSpy.count(), 1);
        QVERIFY(!m.hasUnsavedChanges());
        QVERIFY(m.profiles() == saved);
        // Rendering the restored document with the restored profiles gives back the exact original
        // text, block markers included.
        QCOMPARE(m.doc().render(m.profiles()), text);
        QVERIFY(m.savedProfiles() == saved);
        QCOMPARE(m.hostsText(), text);
    }

    // addProfile appends a disabled, empty profile, selects it and shows the profiles pane. Names
    // clash only when exactly equal: "Staging" and "Staging 2" are taken, so the next free one is
    // "Staging 3", while "STAGING" is kept as given next to "Staging" and "staging".
    void addProfileFindsAFreeName() {
        ModelFixture f;
        AppModel& m = *f.model;
        loadText(m, "", {profile("Staging"), profile("Staging 2"), profile("staging")});
        QSignalSpy paneSpy(&m, &AppModel::paneChanged);
        m.addProfile("Staging", "server.rack");
        QCOMPARE(m.profiles().size(), size_t(4));
        const HostsProfile& added = m.profiles().back();
        QCOMPARE(added.name, std::string("Staging 3"));
        QCOMPARE(added.symbol, std::string("server.rack"));
        QVERIFY(!added.enabled);
        QVERIFY(added.entries.empty());
        QVERIFY(m.selectedProfile() == added.id);
        QCOMPARE(m.pane(), Pane::profiles);
        QCOMPARE(paneSpy.count(), 1);

        m.addProfile("Home", "house");
        QCOMPARE(m.profiles().back().name, std::string("Home"));
        m.addProfile("STAGING", "house");
        QCOMPARE(m.profiles().back().name, std::string("STAGING"));
    }

    // Deleting an unselected profile keeps the selection; deleting the selected B moves it to A;
    // deleting the last profile leaves none selected.
    void deleteProfileMovesTheSelection() {
        ModelFixture f;
        AppModel& m = *f.model;
        const HostsProfile a = profile("A"), b = profile("B"), c = profile("C");
        loadText(m, "", {a, b, c});

        m.setSelectedProfile(b.id);
        m.deleteProfile(c.id);
        QVERIFY(m.selectedProfile() == b.id);
        QCOMPARE(profileNames(m.profiles()), (std::vector<std::string>{"A", "B"}));

        m.deleteProfile(b.id);
        QVERIFY(m.selectedProfile() == a.id);

        m.deleteProfile(a.id);
        QVERIFY(m.profiles().empty());
        QVERIFY(!m.selectedProfile());
    }

    void addBlockedSites_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("scheme, capitals and a path")
            << "https://Example.COM/some/page?x=1" << QList<QStringList>{{"example.com", "www.example.com"}};
        QTest::newRow("www host gets one name") << "www.news.test" << QList<QStringList>{{"www.news.test"}};
        // Both schemes are stripped, https before http.
        QTest::newRow("http after https is removed too")
            << "https://http://a.test" << QList<QStringList>{{"a.test", "www.a.test"}};
        QTest::newRow("leading slash") << "/b.test/x" << QList<QStringList>{{"b.test", "www.b.test"}};
        QTest::newRow("commas, spaces and line feeds")
            << "a.test, b.test\nc.test,,  "
            << QList<QStringList>{
                   {"a.test", "www.a.test"}, {"b.test", "www.b.test"}, {"c.test", "www.c.test"}};
        QTest::newRow("tabs do not separate")
            << "a.test\tb.test" << QList<QStringList>{{"a.test\tb.test", "www.a.test\tb.test"}};
        // Split at the line feed only, the carriage return stays on the first name.
        QTest::newRow("carriage return stays in the piece")
            << "a.test\r\nb.test"
            << QList<QStringList>{{"a.test\r", "www.a.test\r"}, {"b.test", "www.b.test"}};
        // Pieces empty after stripping add no entry.
        QTest::newRow("only slashes and schemes give nothing")
            << "https:// / http://" << QList<QStringList>{};
        // Both pieces reduce to a.test, which is added once.
        QTest::newRow("same host twice in one paste")
            << "a.test https://a.test/x" << QList<QStringList>{{"a.test", "www.a.test"}};
    }

    void addBlockedSites() {
        QFETCH(QString, pasted);
        QFETCH(QList<QStringList>, expected);
        ModelFixture f;
        AppModel& m = *f.model;
        const HostsProfile block = profile("Block");
        loadText(m, "", {block});

        m.addBlockedSites(pasted, block.id);
        const auto& entries = m.profiles()[0].entries;
        QList<QStringList> names;
        for (const HostEntry& e : entries) {
            QStringList list;
            for (const std::string& n : e.hostnames) list << QString::fromStdString(n);
            names << list;
            QCOMPARE(e.address, std::string("0.0.0.0"));
            QVERIFY(e.enabled);
            QVERIFY(e.comment.empty());
        }
        QCOMPARE(names, expected);

        // Pasting the same text again adds nothing and notifies nobody.
        QSignalSpy spy(&m, &AppModel::profilesChanged);
        // Every host is already present, so nothing is appended and profilesChanged is not
        // emitted.
        m.addBlockedSites(pasted, block.id);
        QCOMPARE(m.profiles()[0].entries.size(), size_t(expected.size()));
        QCOMPARE(spy.count(), 0);
    }

    void addBlockedSitesSkipsExistingEntriesAndUnknownProfiles() {
        ModelFixture f;
        AppModel& m = *f.model;
        HostEntry existing = entry("127.0.0.1", {"a.test", "www.a.test"});
        const HostsProfile block = profile("Block", {existing});
        loadText(m, "", {block});

        QSignalSpy spy(&m, &AppModel::profilesChanged);
        // An unknown profile id adds nothing and does not notify.
        m.addBlockedSites("a.test b.test", Uuid::random());
        QCOMPARE(spy.count(), 0);

        m.addBlockedSites("a.test www.a.test b.test", block.id);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(hostnameLists(m.profiles()[0].entries),
                 (std::vector<std::vector<std::string>>{
                     {"a.test", "www.a.test"}, {"www.a.test"}, {"b.test", "www.b.test"}}));
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AppModelEditingTests)
#include "AppModelEditingTests.moc"
