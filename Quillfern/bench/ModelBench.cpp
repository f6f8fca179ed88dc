// The model on an 8 MiB hosts file: a full load, and the two values views derive from it.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AppModel.hpp"
#include "quillfern/HostsCheck.hpp"

using namespace quillfern;

namespace {

// A block-list style hosts file just under the write limit: a header of comments, then a mix of
// entries that are on and off with one to three names and the odd comment, then two profile
// blocks.
std::string largeHostsText() {
    std::string text =
        "##\n# Host Database\n#\n# localhost is used to configure the loopback interface\n"
        "# when the system is booting.  Do not change this entry.\n##\n"
        "127.0.0.1\tlocalhost\n255.255.255.255\tbroadcasthost\n::1             localhost\n\n";
    std::string blocks;
    for (const char* name : {"Work", "Ads"}) {
        blocks += std::string("\n# >>> Quillfern profile: ") + name + " >>>\n";
        for (int i = 0; i < 200; ++i) {
            blocks += "10.20." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\t" + name +
                      std::to_string(i) + ".internal.test\n";
        }
        blocks += std::string("# <<< Quillfern profile: ") + name + " <<<\n";
    }
    const size_t budget = HostsCheck::writeLimit - blocks.size() - 200;
    for (long i = 0; text.size() < budget; ++i) {
        const std::string host =
            "tracker" + std::to_string(i) + ".ads-network" + std::to_string(i % 97) + ".example";
        switch (i % 10) {
            case 0:
                text += "# Block list section " + std::to_string(i) + "\n";
                break;
            case 1:
                text += "# 0.0.0.0 " + host + "\n";
                break;
            case 2:
                text += "0.0.0.0 " + host + " www." + host + " cdn." + host + "\n";
                break;
            case 3:
                text += "0.0.0.0\t" + host + "\t# seen " + std::to_string(i) + "\n";
                break;
            case 4:
                text += "::0 " + host + " www." + host + "\n";
                break;
            default:
                text += "0.0.0.0 " + host + "\n";
                break;
        }
    }
    text += blocks;
    return text;
}

class FakeServiceManagement final : public HelperServiceManagement {
public:
    long status() override { return 1; }
    void registerDaemon() override {}
    void unregisterDaemon() override {}
    void openLoginItemsSettings() override {}
};

class NoApplier final : public HostsApplier {
public:
    void write(const std::string&) override {}
    void flush() override {}
};

struct LoadedModel {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;

    LoadedModel() {
        const std::filesystem::path root(dir.path().toStdString());
        AppModel::Services services;
        services.paths = QuillfernPaths(root);
        services.applier = std::make_shared<NoApplier>();
        services.runner = std::make_shared<FakeRunner>();
        services.serviceManagement = std::make_shared<FakeServiceManagement>();
        services.shellRunner = services.runner;
        std::filesystem::create_directories(services.paths.hostsFile.parent_path());
        std::ofstream(services.paths.hostsFile, std::ios::binary) << largeHostsText();
        model = std::make_unique<AppModel>(std::move(services));
        model->load();
    }
};

LoadedModel& loaded() {
    static LoadedModel instance;
    return instance;
}

void BM_Load(benchmark::State& state) {
    AppModel& model = *loaded().model;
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
    model.setSearch("  Network42 ");
    for (auto _ : state) benchmark::DoNotOptimize(model.filteredEntries().size());
    model.setSearch("");
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasUnsavedChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
