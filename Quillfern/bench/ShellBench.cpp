// The shell on the core benchmark's 8 MiB hosts file, offscreen: switching the main window's page
// (the page built and painted), and the menu-bar window's paint and its hosts-file sync.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.hpp"
#include "BenchModel.hpp"
#include "ferrowind/Symbols.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsService.hpp"
#include "shell/MainWindow.hpp"
#include "shell/MenuBarExtra.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;

namespace {

// The 8 MiB file, its two profiles saved, loaded into a model with a main window on screen.
struct Harness {
    QTemporaryDir dir;
    AppModel::Services services;
    std::unique_ptr<AppModel> model;
    WindowRegistry registry;
    Updater updater;
    std::unique_ptr<MainWindow> window;

    Harness() {
        model = bench::loadedModel(dir.path().toStdString(), true, &services);
        window = std::make_unique<MainWindow>(*model, registry, updater);
        window->show();
        QCoreApplication::processEvents();
    }
};

Harness& shell() {
    static Harness instance;
    return instance;
}

// Argument: the page switched to (Pane order), from the page before it.
void BM_PageSwitch(benchmark::State& state) {
    Harness& s = shell();
    const Pane target = allPanes[std::size_t(state.range(0))];
    const Pane other = target == Pane::hosts ? Pane::profiles : Pane::hosts;
    for (auto _ : state) {
        state.PauseTiming();
        s.model->setPane(other);
        s.window->repaint();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        s.model->setPane(target);
        s.window->repaint();
    }
    state.SetLabel(rawValue(target).toStdString());
}

// The menu-bar window shown and painted once; its sync waits for the next turn.
void BM_TrayPopupPainted(benchmark::State& state) {
    Harness& s = shell();
    QuickSwitchView view(*s.model, s.registry);
    for (auto _ : state) {
        view.show();
        view.repaint();
        state.PauseTiming();
        view.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["profiles"] = double(s.model->savedProfiles().size());
}

// What the menu-bar window runs once it has painted: the hosts file read and merged again.
void BM_TraySync(benchmark::State& state) {
    Harness& s = shell();
    for (auto _ : state) s.model->syncHostsFile();
    state.counters["bytes"] = double(s.model->hostsText().size());
}

BENCHMARK(BM_PageSwitch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrayPopupPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraySync)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ferrowind::installSymbolTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
