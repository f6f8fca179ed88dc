// The model on the core benchmark's 8 MiB hosts file: a full load, the two values views derive
// from it, and the edits a person makes, each with what the views then read from the shared status
// (unsaved changes and the findings).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AppModel.hpp"
#include "BenchModel.hpp"
#include "HostsStatus.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsService.hpp"

using namespace quillfern;

namespace {

// The benchmark's hosts file under a temporary root; with saved profiles, also profiles.json
// holding the file's two profiles, as after the first Apply.
struct LoadedModel {
    QTemporaryDir dir;
    AppModel::Services services;
    std::unique_ptr<AppModel> model;

    explicit LoadedModel(bool savedProfiles)
        : model(bench::loadedModel(dir.path().toStdString(), savedProfiles, &services)) {}
};

LoadedModel& loaded(bool savedProfiles = false) {
    static LoadedModel plain(false);
    static LoadedModel withProfiles(true);
    return savedProfiles ? withProfiles : plain;
}

// The core's part of a load, for comparison.
void BM_HostsServiceLoad(benchmark::State& state) {
    const LoadedModel& fixture = loaded(state.range(0));
    const HostsService service(fixture.services.paths, fixture.services.applier);
    for (auto _ : state) {
        auto result = service.load();
        benchmark::DoNotOptimize(result.document.lines.data());
        state.PauseTiming();  // freeing the result is not loading
        result = HostsService::Loaded();
        state.ResumeTiming();
    }
}

// The window's first load: nothing to replace yet.
void BM_FirstLoad(benchmark::State& state) {
    LoadedModel& fixture = loaded(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<AppModel>(fixture.services);
        state.ResumeTiming();
        model->load();
        benchmark::DoNotOptimize(model->doc().lines.size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

// Reload from Disk: the loaded document and profiles are replaced (and freed).
void BM_Load(benchmark::State& state) {
    AppModel& model = *loaded(state.range(0)).model;
    for (auto _ : state) {
        model.load();
        benchmark::DoNotOptimize(model.doc().lines.size());
    }
    state.counters["bytes"] = double(model.hostsText().size());
    state.counters["lines"] = double(model.doc().lines.size());
}

void BM_HasUnsavedChanges(benchmark::State& state) {
    AppModel& model = *loaded().model;
    for (auto _ : state) benchmark::DoNotOptimize(model.hasUnsavedChanges());
}

void BM_ErrorCount(benchmark::State& state) {
    AppModel& model = *loaded().model;
    for (auto _ : state) benchmark::DoNotOptimize(model.errorCount());
}

void BM_FilteredEntries(benchmark::State& state) {
    AppModel& model = *loaded().model;
    model.setSearch("  Beacon42 ");
    for (auto _ : state) benchmark::DoNotOptimize(model.filteredEntries().size());
    model.setSearch("");
}

// What the sidebar, toolbar and pages read after an edit.
void readStatus(AppModel& model) {
    HostsStatus& status = HostsStatus::of(model);
    benchmark::DoNotOptimize(status.unsaved());
    benchmark::DoNotOptimize(status.errorCount());
}

// The ids of the first `count` entries of the file's own lines.
std::vector<Uuid> firstEntryIDs(const AppModel& model, std::size_t count) {
    std::vector<Uuid> ids;
    for (const HostsLine& line : model.doc().lines) {
        if (ids.size() == count) break;
        if (const auto id = line.entryID()) ids.push_back(*id);
    }
    return ids;
}

// One row's switch, back and forth.
void BM_ToggleRow(benchmark::State& state) {
    AppModel& model = *loaded().model;
    readStatus(model);
    const Uuid id = firstEntryIDs(model, 5000).back();
    bool on = false;
    for (auto _ : state) {
        model.setEntryEnabled(id, on, std::nullopt);
        readStatus(model);
        on = !on;
    }
    model.setEntryEnabled(id, true, std::nullopt);
}

// Done in the entry editor: a comment changed, and changed back.
void BM_EditorDone(benchmark::State& state) {
    AppModel& model = *loaded().model;
    readStatus(model);
    const Uuid id = firstEntryIDs(model, 5000).back();
    HostEntry original;
    for (const HostsLine& line : model.doc().lines)
        if (line.entryID() == id) original = *line.entry();
    HostEntry edited = original;
    edited.comment = "edited";
    bool edit = true;
    for (auto _ : state) {
        model.saveEntry(EntryEditRequest{edit ? edited : original, std::nullopt, false});
        readStatus(model);
        edit = !edit;
    }
}

// Turn Off of 10,000 selected rows, and Turn On again.
void BM_TurnOff10000(benchmark::State& state) {
    AppModel& model = *loaded().model;
    readStatus(model);
    const std::vector<Uuid> ids = firstEntryIDs(model, 10000);
    const std::set<Uuid> selected(ids.begin(), ids.end());
    bool on = false;
    for (auto _ : state) {
        model.setEntriesEnabled(selected, on, std::nullopt);
        readStatus(model);
        on = !on;
    }
    model.setEntriesEnabled(selected, true, std::nullopt);
}

// A profile of `entries` block-list entries, on or off, in a model over the 8 MiB file.
struct ProfileModel {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    Uuid id;
    ProfileModel(std::size_t entries, bool enabled)
        : model(bench::loadedModel(dir.path().toStdString(), false)) {
        bench::Random random;
        HostsProfile profile;
        profile.name = "Big list";
        profile.symbol = "shield";
        profile.enabled = enabled;
        for (std::size_t i = 0; i < entries; ++i)
            profile.entries.push_back(
                HostEntry{Uuid::random(), "0.0.0.0", {bench::hostname(random)}, "", true});
        id = profile.id;
        std::vector<HostsProfile> profiles = model->profiles();
        profiles.push_back(std::move(profile));
        model->setSavedProfiles(profiles);
        model->setProfiles(std::move(profiles));
    }
};

// One keystroke in a profile's name; arguments: the profile's entries, and whether it is on.
void BM_ProfileNameKeystroke(benchmark::State& state) {
    ProfileModel fixture(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    AppModel& model = *fixture.model;
    readStatus(model);
    bool longer = true;
    for (auto _ : state) {
        model.setProfileName(fixture.id, longer ? "Big list!" : "Big list");
        readStatus(model);
        longer = !longer;
    }
}

// The menu-bar window's re-read of the hosts file, with and without unsaved window edits.
void BM_SyncHostsFile(benchmark::State& state) {
    AppModel& model = *loaded().model;
    const Uuid id = firstEntryIDs(model, 10).back();
    if (state.range(0)) model.setEntryEnabled(id, false, std::nullopt);
    readStatus(model);
    for (auto _ : state) {
        model.syncHostsFile();
        readStatus(model);
    }
    model.load();
}

// Argument: 0 = the hosts file alone, 1 = with profiles.json.
BENCHMARK(BM_HostsServiceLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasUnsavedChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorDone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnOff10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileNameKeystroke)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({150000, 0})
    ->Args({150000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncHostsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
