// Random edits of the hosts state, in any order, each followed by a comparison of the model's
// quick answers (unsaved changes, the status's findings, the reload after a write) with the plain
// full work: a render compared with hostsText, a full check, a fresh parse of the file.
#include <QtTest>

#include <random>

#include "HostsStatus.hpp"
#include "ModelTestSupport.hpp"
#include "quillfern/HostsCheck.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Writes the file as the helper would, so the reload after a write reads the sent text.
class WritingApplier final : public HostsApplier {
public:
    // Keeps the path of the hosts file that each write replaces.
    explicit WritingApplier(std::filesystem::path file) : file(std::move(file)) {}
    // When alter is set, the file gets the sent text plus one extra comment line, so the file on
    // disk is no longer what the model rendered and sent.
    void write(const std::string& text) override {
        if (alter) {
            writeText(file, text + "# changed meanwhile\n");
        } else {
            writeText(file, text);
        }
    }
    // Flushing does nothing; the checks look only at the written file.
    void flush() override {}
    // The test sets this before each apply, and write reads it.
    std::atomic<bool> alter{false};

private:
    std::filesystem::path file;
};

// A file with entries on and off, comments, blank and unrecognised lines, a carriage return, a
// duplicate name, and a profile block in the middle (which a render moves to the end).
const std::string startText =
    "##\n"
    "127.0.0.1\tlocalhost\n"
    "10.0.0.5\tapi.test\t# Dev box\n"
    "# 10.0.0.6\told.test\n"
    "\n"
    "not-an-entry\n"
    "10.0.0.7 dup.test\r\n"
    "10.0.0.8 dup.test other.test\n"
    "# >>> Quillfern profile: Work >>>\n"
    "10.1.0.1\twork.test\n"
    "# <<< Quillfern profile: Work <<<\n"
    "192.168.1.20\tnas.local\n";

// The same without the middle block and with a carriage return at the end of a block entry: the
// render of the loaded file is the file itself.
const std::string endBlocksText =
    "##\n"
    "127.0.0.1\tlocalhost\n"
    "10.0.0.5\tapi.test\t# Dev box\n"
    "# 10.0.0.6\told.test\n"
    "\n"
    "not-an-entry\n"
    "10.0.0.7 dup.test\r\n"
    "10.0.0.8 dup.test other.test\n"
    "192.168.1.20\tnas.local\n"
    "\n"
    "# >>> Quillfern profile: Work >>>\n"
    "10.1.0.1\twork.test\n"
    "# <<< Quillfern profile: Work <<<\n";

// Value pools for random edits, mixing ordinary values with odd ones: an address that is not an
// address, a name differing from another only in case, a name starting with a hyphen, and comments
// that are empty, blank, padded or span two lines.
const std::vector<std::string> addresses = {"10.0.0.9", "127.0.0.1",   "::1",
                                            "0.0.0.0",  "bad address", "10.0.0.5"};
const std::vector<std::string> names = {"api.test",  "dup.test", "new.test",  "LOCALHOST",
                                        "localhost", "-bad-",    "nas.local", "other.test"};
const std::vector<std::string> comments = {"", "note", "  ", " spaced ", "two\nlines"};
// Profile names include a trailing space, marker-like brackets and the empty name, next to repeats
// of an existing name.
const std::vector<std::string> profileNames = {"Work", "Work ", "Play", ">>>Work<<<", "", "Block list"};

// The lines of two documents alike but for their ids.
bool sameLines(const HostsDocument& a, const HostsDocument& b) {
    // A different line count or trailing-newline flag decides at once; after that, each pair of
    // lines is compared by text and by parsed entry fields, and ids are left out.
    if (a.lines.size() != b.lines.size() || a.trailingNewline != b.trailingNewline) return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const HostsLine& x = a.lines[i];
        const HostsLine& y = b.lines[i];
        // Both lines must agree on whether they hold an entry before their fields are compared.
        const std::optional<HostEntry> xe = x.entry(), ye = y.entry();
        if (x.text() != y.text() || xe.has_value() != ye.has_value()) return false;
        if (xe && (xe->address != ye->address || xe->hostnames != ye->hostnames ||
                   xe->comment != ye->comment || xe->enabled != ye->enabled))
            return false;
    }
    return true;
}

// Profiles alike but for ids (a merge gives a new id to each block that no profile claims).
bool sameProfiles(const std::vector<HostsProfile>& a, const std::vector<HostsProfile>& b) {
    // Compares name, symbol, enabled flag and each entry's fields in order, skipping every id.
    const auto same = [](const HostsProfile& x, const HostsProfile& y) {
        return x.name == y.name && x.symbol == y.symbol && x.enabled == y.enabled &&
               std::equal(x.entries.begin(), x.entries.end(), y.entries.begin(), y.entries.end(),
                          [](const HostEntry& e, const HostEntry& f) {
                              return e.address == f.address && e.hostnames == f.hostnames &&
                                     e.comment == f.comment && e.enabled == f.enabled;
                          });
    };
    // The four-iterator std::equal returns false when the two lists differ in length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// Drives random model operations from a seeded std::mt19937, so a seed always replays the same
// run; it also remembers the last line edit or rename for undo.
class Editor {
public:
    Editor(AppModel& model, std::uint32_t seed) : model(model), random(seed) {}

    // Uniform in [0, n-1]; n must be at least 1, and each caller that passes a list size checks
    // the list for emptiness first.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    template <class List>
    const auto& any(const List& list) {
        return list[pick(list.size())];
    }

    std::optional<Uuid> anyProfile() {
        // One time in three it gives no profile even when profiles exist, so document entries are
        // edited too.
        if (model.profiles().empty() || pick(3) == 0) return std::nullopt;
        return any(model.profiles()).id;
    }

    // An entry id of the doc or of the given profile; sometimes one that is nowhere.
    Uuid anyEntry(const std::optional<Uuid>& profileID) {
        // Ids come from the given profile first; if there is no profile or it has no entries, the
        // document's entry lines are used instead.
        std::vector<Uuid> ids;
        if (profileID) {
            for (const HostsProfile& p : model.profiles())
                if (p.id == *profileID)
                    for (const HostEntry& e : p.entries) ids.push_back(e.id);
        }
        if (ids.empty()) {
            for (const HostsLine& line : model.doc().lines)
                if (const auto id = line.entryID()) ids.push_back(*id);
        }
        // One time in twelve, and whenever nothing was found, a fresh id is returned that matches
        // nothing in the model.
        if (ids.empty() || pick(12) == 0) return Uuid::random();
        return any(ids);
    }

    // Changes exactly one of four fields; case 1 may give two names, and the same name can be
    // drawn twice.
    HostEntry changed(HostEntry entry) {
        switch (pick(4)) {
            case 0:
                entry.address = any(addresses);
                break;
            case 1:
                entry.hostnames = {any(names)};
                if (pick(2)) entry.hostnames.push_back(any(names));
                break;
            case 2:
                entry.comment = any(comments);
                break;
            default:
                entry.enabled = !entry.enabled;
        }
        return entry;
    }

    // Searches the given profile first and then the document, matching the fallback in anyEntry; a
    // fresh random id yields nullopt.
    std::optional<HostEntry> find(const Uuid& id, const std::optional<Uuid>& profileID) {
        if (profileID)
            for (const HostsProfile& p : model.profiles())
                if (p.id == *profileID)
                    for (const HostEntry& e : p.entries)
                        if (e.id == id) return e;
        for (const HostsLine& line : model.doc().lines)
            if (line.entryID() == id) return line.entry();
        return std::nullopt;
    }

    // Puts back the entry or profile name the last line edit or rename changed.
    QString undo() {
        // A remembered entry edit is undone before a rename. Each undo clears what it used, so two
        // undos in a row reach the rename, then nothing.
        if (lastEntry) {
            model.saveEntry(EntryEditRequest{*lastEntry, lastEntryProfile, false});
            lastEntry.reset();
            return "undo saveEntry";
        }
        if (lastName) {
            model.setProfileName(lastName->first, lastName->second);
            lastName.reset();
            return "undo setProfileName";
        }
        return "nothing to undo";
    }

    // Line edits and renames only, each now and then undone: the edits that keep the lines in
    // place, judged against the last full render.
    QString lineStep() {
        // A profile is asked for only one time in six, and anyProfile may still give none.
        const auto profileID = pick(6) == 0 ? anyProfile() : std::nullopt;
        // Out of six draws, two undo, one toggles, one renames (or edits an entry when there is no
        // profile), and two edit an entry.
        switch (pick(6)) {
            case 0:
            case 1:
                return undo();
            case 2: {
                const Uuid id = anyEntry(profileID);
                const auto entry = find(id, profileID);
                // A known entry flips its flag; an unknown id gets a random flag.
                model.setEntryEnabled(id, entry ? !entry->enabled : pick(2) == 0, profileID);
                return "setEntryEnabled";
            }
            case 3:
                if (profileID) {
                    for (const HostsProfile& p : model.profiles())
                        if (p.id == *profileID) lastName = {p.id, p.name};
                    model.setProfileName(*profileID, any(profileNames));
                    return "setProfileName";
                }
                [[fallthrough]];
            default: {
                const Uuid id = anyEntry(profileID);
                const auto entry = find(id, profileID);
                // A random id that matches nothing leaves the model untouched.
                if (!entry) return "nothing";
                lastEntry = entry;
                lastEntryProfile = profileID;
                // The third request field is false here, as for every edit of an existing entry;
                // only the "saveEntry (new)" step passes true.
                model.saveEntry(EntryEditRequest{changed(*entry), profileID, false});
                return "saveEntry";
            }
        }
    }

    // One random operation; its name, for the failure message.
    QString step() {
        // Unlike lineStep, a profile is drawn for every step, and each step may reorder, add or
        // remove lines.
        const auto profileID = anyProfile();
        // Fourteen cases: toggling takes 3, single edits, renames and the profile menu take 2 or
        // fewer, and draw 13 leads to revertHosts one time in three.
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: {
                const Uuid id = anyEntry(profileID);
                const auto entry = find(id, profileID);
                model.setEntryEnabled(id, entry ? !entry->enabled : pick(2) == 0, profileID);
                return "setEntryEnabled";
            }
            case 3: {
                std::set<Uuid> ids;
                // One to four ids go into a set, so a duplicate draw leaves fewer ids than were
                // drawn.
                for (int i = 0, n = int(pick(4)) + 1; i < n; ++i) ids.insert(anyEntry(profileID));
                model.setEntriesEnabled(ids, pick(2) == 0, profileID);
                return "setEntriesEnabled";
            }
            case 4:
            case 5: {
                const Uuid id = anyEntry(profileID);
                const auto entry = find(id, profileID);
                // When the id is unknown, a made-up entry carrying that id is edited and saved, so
                // saveEntry also meets ids the model does not hold.
                HostEntry edited = changed(entry.value_or(HostEntry{id, "10.0.0.1", {"x.test"}, "", true}));
                model.saveEntry(EntryEditRequest{edited, profileID, false});
                return "saveEntry";
            }
            case 6:
                // A new entry is built from the pools and changed once more before it is added
                // with true.
                model.saveEntry(EntryEditRequest{
                    changed(HostEntry{Uuid::random(), any(addresses), {any(names)}, "", true}), profileID,
                    true});
                return "saveEntry (new)";
            case 7:
                model.deleteEntries({anyEntry(profileID)}, profileID);
                return "deleteEntries";
            case 8: {
                const auto& lines = model.doc().lines;
                // Any line can be removed, whether it holds an entry or not.
                if (!lines.empty()) model.removeLine(any(lines).id());
                return "removeLine";
            }
            case 9:
            case 10:
                if (profileID) model.setProfileName(*profileID, any(profileNames));
                return "setProfileName";
            case 11:
                if (profileID) model.setProfileEnabled(*profileID, pick(2) == 0);
                return "setProfileEnabled";
            case 12:
                switch (pick(4)) {
                    case 0:
                        model.addProfile(any(profileNames), "star");
                        return "addProfile";
                    case 1:
                        if (profileID) model.deleteProfile(*profileID);
                        return "deleteProfile";
                    case 2:
                        // The sites text mixes a comma list with a URL that has a scheme, a path
                        // and capitals.
                        if (profileID) model.addBlockedSites("ads.test, https://Track.test/x", *profileID);
                        return "addBlockedSites";
                    default:
                        if (profileID) model.setProfileSymbol(*profileID, "globe");
                        return "setProfileSymbol";
                }
            default:
                if (pick(3) == 0) {
                    model.revertHosts();
                    return "revertHosts";
                }
                return "nothing";
        }
    }

private:
    // The model outlives the Editor; the Editor only borrows it.
    AppModel& model;
    std::mt19937 random;
    // The entry as it was before the last saveEntry in lineStep, and the profile it was edited in.
    std::optional<HostEntry> lastEntry;
    std::optional<Uuid> lastEntryProfile;
    // Profile id and its name before the last rename.
    std::optional<std::pair<Uuid, std::string>> lastName;
};

// The plain answers, worked out from scratch.
bool plainUnsaved(const AppModel& model) {
    return model.doc().render(model.profiles()) != model.hostsText() ||
           model.profiles() != model.savedProfiles();
}

}  // namespace

class AppModelFastRoadsTests : public QObject {
    Q_OBJECT

private slots:
    // Forty seeds. Odd seeds load startText and even seeds endBlocksText; seeds with seed % 4
    // below 2 use lineStep. For example, seed 5 is odd and 5 % 4 is 1, so it edits lines in
    // startText.
    void randomEditsAnswerAsTheFullWork() {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            ModelFixture fixture;
            AppModel& model = *fixture.model;
            fixture.writeHosts(seed % 2 ? startText : endBlocksText);
            model.load();
            // Only the even seeds' text renders to itself, so only there must a fresh load count
            // as saved.
            if (seed % 2 == 0) QVERIFY(!plainUnsaved(model));
            HostsStatus& status = HostsStatus::of(model);
            Editor editor(model, seed);
            QStringList steps;
            for (int i = 0; i < 60; ++i) {
                // Every step's name is kept, so a failure message lists the whole run up to that
                // point.
                steps << (seed % 4 < 2 ? editor.lineStep() : editor.step());
                const QByteArray where =
                    QStringLiteral("seed %1 after %2").arg(seed).arg(steps.join(", ")).toUtf8();
                // Unsaved is asked on some steps only, so that several edits pile up between asks.
                if (i % 3 == 0 || editor.pick(2)) {
                    QVERIFY2(model.hasUnsavedChanges() == plainUnsaved(model), where.constData());
                    QVERIFY2(status.unsaved() == plainUnsaved(model), where.constData());
                }
                // Findings are compared after every step against a full check of the document and
                // profiles.
                QVERIFY2(status.findings() == HostsCheck::check(model.doc(), model.profiles()),
                         where.constData());
            }
        }
    }

    void loadThatTakesAPreloadedReadingIsThePlainLoad() {
        for (const std::string& text :
             {startText, endBlocksText, std::string("no entries here\n"),
              std::string("127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.2 a.test")}) {
            ModelFixture plain;
            ModelFixture preloaded;
            plain.writeHosts(text);
            preloaded.writeHosts(text);
            plain.model->load();
            // The reading started by preloadHosts is what the following load takes.
            preloaded.model->preloadHosts();
            preloaded.model->load();
            QCOMPARE(preloaded.model->hostsText(), plain.model->hostsText());
            QVERIFY(sameLines(preloaded.model->doc(), plain.model->doc()));
            QVERIFY(sameProfiles(preloaded.model->profiles(), plain.model->profiles()));
            QCOMPARE(preloaded.model->hasUnsavedChanges(), plainUnsaved(*plain.model));
            QCOMPARE(HostsStatus::of(*preloaded.model).findings(),
                     HostsCheck::check(preloaded.model->doc(), preloaded.model->profiles()));
            QCOMPARE(HostsStatus::of(*preloaded.model).errorCount(), plain.model->errorCount());

            // A load without a reading of its own reads the file.
            preloaded.writeHosts("127.0.0.1 localhost\n");
            // The second load had no preload of its own, so it must read the rewritten file.
            preloaded.model->load();
            QCOMPARE(preloaded.model->hostsText(), std::string("127.0.0.1 localhost\n"));
        }

        // A reading that failed fails the load that takes it, with the same message.
        ModelFixture plain;
        ModelFixture preloaded;
        // Neither fixture's hosts file is written here, and both loads must report a read error.
        plain.model->load();
        preloaded.model->preloadHosts();
        preloaded.model->load();
        QVERIFY(plain.model->readError().has_value());
        QVERIFY(preloaded.model->readError().has_value());
        // Each fixture has its own temporary folder, so that path is replaced by ROOT before the
        // messages are compared.
        QCOMPARE(QString(*preloaded.model->readError()).replace(preloaded.dir.path(), "ROOT"),
                 QString(*plain.model->readError()).replace(plain.dir.path(), "ROOT"));

        // The file changed and was taken in (the menu bar's re-read) after the reading began: the
        // load does not bring the older reading back.
        ModelFixture later;
        later.writeHosts(startText);
        later.model->preloadHosts();
        QTest::qWait(300);  // the reading of a few lines is done by then
        later.writeHosts("127.0.0.1 localhost\n10.0.0.9 newer.test\n");
        // syncHostsFile takes the newer file in before load runs.
        later.model->syncHostsFile();
        later.model->load();
        // The load must keep the newer text rather than the earlier preloaded reading.
        QCOMPARE(later.model->hostsText(), std::string("127.0.0.1 localhost\n10.0.0.9 newer.test\n"));
    }

    void reloadAfterAWriteIsTheFileReadAnew() {
        // Twenty seeds, each with four rounds of eight random steps followed by an apply.
        for (std::uint32_t seed = 100; seed < 120; ++seed) {
            ModelFixture fixture;
            AppModel& model = *fixture.model;
            // This applier writes the real file, so the reload after a write has something to
            // read.
            auto applier = std::make_shared<WritingApplier>(fixture.paths.hostsFile);
            model.setApplier(applier);
            fixture.serviceManagement->currentStatus = 1;
            fixture.writeHosts(seed % 2 ? startText : endBlocksText);
            model.load();
            HostsStatus& status = HostsStatus::of(model);
            Editor editor(model, seed);
            QStringList steps;
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < 8; ++i) steps << editor.step();
                // Now and then the file on disk is not what was sent: the reload must read it.
                applier->alter = editor.pick(4) == 0;
                steps << (applier->alter ? "apply (file changed meanwhile)" : "apply");
                const QByteArray where =
                    QStringLiteral("seed %1 after %2").arg(seed).arg(steps.join(", ")).toUtf8();
                // The text and profiles being sent are captured before applyHosts can replace the
                // model's copies.
                const std::string sent = model.doc().render(model.profiles());
                const std::vector<HostsProfile> written = model.profiles();
                // A write is expected only when the rendered text differs from the loaded text and
                // writeProblem finds nothing within writeLimit.
                const bool wouldWrite =
                    sent != model.hostsText() && !HostsCheck::writeProblem(sent, HostsCheck::writeLimit);
                auto future = model.applyHosts();
                // QTRY_VERIFY2 keeps running the event loop until the future finishes or its wait
                // ends.
                QTRY_VERIFY2(future.isFinished(), where.constData());
                // Rounds that write nothing have nothing to reload, so the checks are skipped.
                if (!wouldWrite) continue;
                QVERIFY2(model.notice() && !model.notice()->isError, where.constData());

                const std::string onDisk = readText(fixture.paths.hostsFile);
                // The loaded text must be the file as read back, including the extra line when
                // alter was set.
                QVERIFY2(model.hostsText() == onDisk, where.constData());
                const HostsDocument reread = HostsDocument::parse(onDisk);
                QVERIFY2(sameLines(model.doc(), reread), where.constData());
                // The saved profiles must equal what merging the written profiles into a fresh
                // parse gives, with ids left out.
                QVERIFY2(sameProfiles(model.savedProfiles(), reread.merge(written)), where.constData());
                QVERIFY2(model.profiles() == model.savedProfiles(), where.constData());
                QVERIFY2(status.unsaved() == plainUnsaved(model), where.constData());
                QVERIFY2(model.hasUnsavedChanges() == plainUnsaved(model), where.constData());
                QVERIFY2(status.findings() == HostsCheck::check(model.doc(), model.profiles()),
                         where.constData());
                QCOMPARE(status.errorCount(), model.errorCount());
            }
        }
    }
};

QTEST_GUILESS_MAIN(AppModelFastRoadsTests)
#include "AppModelFastRoadsTests.moc"
