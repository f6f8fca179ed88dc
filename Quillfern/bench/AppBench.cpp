// The application on the core benchmark's 8 MiB hosts file, offscreen: a new model loaded by its
// main window and that window's first paint.
// Not run by ctest: build/default/Quillfern/bench/quillfern_app_bench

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
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
namespace fs = std::filesystem;

namespace {

// Load and first paint: each iteration makes a new model and main window, as a launch does.
void BM_LoadAndFirstPaint(benchmark::State& state) {
    QTemporaryDir dir;
    const QuillfernPaths paths(fs::path(dir.path().toStdString()));
    bench::writeHostsFile(paths);
    WindowRegistry registry;
    Updater updater;
    for (auto _ : state) {
        auto model = std::make_unique<AppModel>(bench::fakeServices(paths));
        auto window = std::make_unique<MainWindow>(*model, registry, updater);
        window->show();
        QCoreApplication::processEvents();  // the load the window queues when it is shown
        window->repaint();
        state.PauseTiming();
        const bool loaded = model->hostsText().size() >= HostsCheck::writeLimit / 2;
        window.reset();
        model.reset();
        QCoreApplication::processEvents();
        if (!loaded) {
            state.SkipWithError("the file was not loaded");
            break;
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_LoadAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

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
