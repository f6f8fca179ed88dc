// The model on the core benchmark's 8 MiB hosts file: a full load, and the two values views
// derive from it.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AppModel.hpp"
#include "BenchModel.hpp"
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

// Argument: 0 = the hosts file alone, 1 = with profiles.json.
BENCHMARK(BM_HostsServiceLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasUnsavedChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
