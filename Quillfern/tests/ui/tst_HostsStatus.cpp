// The shared hosts status, and the model's batch edits measured against the per-id operations.

#include <QSignalSpy>
#include <QtTest>

#include "HostsStatus.hpp"
#include "HostsUiSupport.hpp"

using namespace quillfern;
using namespace quillfern::testing;

class HostsStatusTest : public QObject {
    Q_OBJECT

private slots:
    // HostsStatus::of returns one instance per model. The file has two copies of a.test, which
    // give one warning on the second copy (position 2), and one line that is off.
    void oneInstanceFollowsTheHostsState() {
        HostsFixture fixture("127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.1 a.test\n# 10.0.0.2 b.test\n");
        HostsStatus& status = HostsStatus::of(*fixture.model);
        QCOMPARE(&HostsStatus::of(*fixture.model), &status);
        QCOMPARE(status.entriesOn(), 3);
        QCOMPARE(status.entriesOff(), 1);
        QVERIFY(!status.unsaved());
        QCOMPARE(status.errorCount(), 0);
        QCOMPARE(status.findings().size(), std::size_t(1));
        QCOMPARE(status.findingsFor(fixture.idOf(2)).size(), std::size_t(1));
        QVERIFY(status.findingsFor(fixture.idOf(1)).empty());

        QSignalSpy changed(&status, &HostsStatus::changed);
        // Switching the duplicate off removes its finding, since a line that is off is not counted
        // as a copy. The change also raises one changed signal and makes the off count 2.
        fixture.model->setEntryEnabled(fixture.idOf(2), false, std::nullopt);
        QCOMPARE(changed.count(), 1);
        QVERIFY(status.unsaved());
        QVERIFY(status.findings().empty());
        QCOMPARE(status.entriesOff(), 2);
        QCOMPARE(status.unsaved(), fixture.model->hasUnsavedChanges());
        // A profile switched on in the window counts at once.
        fixture.model->addProfile("Work", "hammer");
        auto profiles = fixture.model->profiles();
        profiles[0].enabled = true;
        fixture.model->setProfiles(profiles);
        QCOMPARE(status.profilesOn(), 1);
        QCOMPARE(status.profileCount(), 1);
        // The search is no hosts state.
        changed.clear();
        fixture.model->setSearch("a");
        QCOMPARE(changed.count(), 0);
        fixture.model->setDoc(HostsDocument::parse("10.0.0.1 x.test\n"));
        QCOMPARE(status.errorCount(), fixture.model->errorCount());
        // The replacement document has no localhost line, which is the single error.
        QCOMPARE(status.errorCount(), 1);  // no localhost line
    }

    // A view connected to the model before the status existed still reads fresh values.
    void readersOfTheModelsOwnSignalReadFreshValues() {
        HostsFixture fixture(basicHosts);
        // The lambda reads the status inside the model's own signal, so the status must already
        // reflect each edit and each revert.
        bool seen = true;
        QObject::connect(fixture.model.get(), &AppModel::hostsStateChanged,
                         [&] { seen = HostsStatus::of(*fixture.model).unsaved(); });
        QVERIFY(!HostsStatus::of(*fixture.model).unsaved());
        fixture.model->setEntryEnabled(fixture.idOf(1), false, std::nullopt);
        QVERIFY(seen);
        fixture.model->revertHosts();
        QVERIFY(!seen);
    }

    // The batch switch and the one-pass delete give what the per-id operations give, on a file
    // with a profile, an id in both places and ids that name nothing.
    void batchEditsMatchThePerIdOperations() {
        // The file holds localhost and then h0 to h39. Every third line (i % 3 == 0) is written
        // commented out, so lines that are off sit between lines that are on.
        std::string hosts = "127.0.0.1 localhost\n";
        for (int i = 0; i < 40; ++i)
            hosts += (i % 3 ? "" : "# ") + std::string("10.0.0.") + std::to_string(i) + " h" +
                     std::to_string(i) + ".test\n";
        for (bool on : {true, false}) {
            for (bool inProfile : {false, true}) {
                HostsFixture batch(hosts), single(hosts);
                for (HostsFixture* f : {&batch, &single}) {
                    f->model->addProfile("P", "house");
                    // The profile holds copies of some file entries (same ids) and one of its own.
                    auto profiles = f->model->profiles();
                    // Entries 3 and 5 are copied into the profile with the same ids, and the
                    // profile gets one entry of its own that starts in the opposite state to on.
                    // That way the switch changes something inside the profile too.
                    profiles[0].entries = {f->entries()[3], f->entries()[5],
                                           HostEntry{Uuid::random(), "10.9.9.9", {"p.test"}, "", !on}};
                    f->model->setProfiles(profiles);
                }
                // Same ids in both fixtures: copy the second's document and profiles from the first.
                single.model->setDoc(batch.model->doc());
                single.model->setProfiles(batch.model->profiles());
                const std::optional<Uuid> profile =
                    inProfile ? std::optional<Uuid>(batch.model->profiles()[0].id) : std::nullopt;
                // The ids mix a random id that names nothing, file entries at scattered positions
                // (3 and 5 also live in the profile) and the profile's own entry.
                std::set<Uuid> ids{Uuid::random()};
                for (std::size_t i : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) ids.insert(batch.idOf(i));
                ids.insert(batch.model->profiles()[0].entries[2].id);

                QSignalSpy docChanged(batch.model.get(), &AppModel::docChanged);
                batch.model->setEntriesEnabled(ids, on, profile);
                // The batch switch raises docChanged at most once.
                QVERIFY(docChanged.count() <= 1);
                for (const Uuid& id : ids) single.model->setEntryEnabled(id, on, profile);
                QCOMPARE(batch.model->doc(), single.model->doc());
                QCOMPARE(batch.model->profiles(), single.model->profiles());

                batch.model->deleteEntries(ids, profile);
                for (const Uuid& id : ids) single.model->deleteEntries({id}, profile);
                QCOMPARE(batch.model->doc(), single.model->doc());
                QCOMPARE(batch.model->profiles(), single.model->profiles());
            }
        }
    }

    // The search trims spaces, ignores case for non-ASCII letters too, and matches comments and
    // addresses ("::" finds ::1). Whitespace alone shows every entry, and a term with no match
    // shows none.
    void theSearchMatchesWhatItDidBefore() {
        HostsFixture fixture(
            "127.0.0.1 localhost\n10.0.0.1 Alpha.TEST # Ünïcode NOTE\n10.0.0.2 b.test # note\n"
            "::1 ip6.test\n");
        const auto shown = [&](const QString& search) {
            fixture.model->setSearch(search);
            QStringList names;
            for (const HostEntry& entry : fixture.model->filteredEntries())
                names << QString::fromStdString(entry.hostnames[0]);
            return names;
        };
        QCOMPARE(shown("  ALPHA "), QStringList({"Alpha.TEST"}));
        QCOMPARE(shown("ünï"), QStringList({"Alpha.TEST"}));
        QCOMPARE(shown("note"), QStringList({"Alpha.TEST", "b.test"}));
        QCOMPARE(shown("::"), QStringList({"ip6.test"}));
        QCOMPARE(shown("\t"), QStringList({"localhost", "Alpha.TEST", "b.test", "ip6.test"}));
        QCOMPARE(shown("zzz"), QStringList());
    }
};

QTEST_MAIN(HostsStatusTest)
#include "tst_HostsStatus.moc"
