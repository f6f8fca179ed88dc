// The application on the core benchmark's 8 MiB hosts file, offscreen: a new model and its main
// window, to the window's first frame and to the load's result painted.
// Not run by ctest: build/default/Quillfern/bench/quillfern_app_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>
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

// Tells when a window has had its first expose, whose frame is painted as the event is handled.
class FirstExpose : public QObject {
public:
    explicit FirstExpose(QWindow* window) : window(window) { window->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == window && window->isExposed()) seen = true;
        return false;
    }

private:
    QWindow* window;
};

// A launch: a new model and main window, shown. The window paints its first frame before the
// load, which follows on a later turn of the event loop.
struct Launch {
    double firstFrame = 0;  // seconds from the start to the first frame painted
    double loaded = 0;      // to the load's result painted
    bool loadedBeforeFirstFrame = false;
    bool loadedFile = false;
};

Launch launch(const QuillfernPaths& paths, WindowRegistry& registry, Updater& updater) {
    Launch result;
    QElapsedTimer clock;
    clock.start();
    auto model = std::make_unique<AppModel>(bench::fakeServices(paths));
    auto window = std::make_unique<MainWindow>(*model, registry, updater);
    window->winId();
    FirstExpose exposed(window->windowHandle());
    window->show();
    while (!exposed.seen) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.firstFrame = clock.nsecsElapsed() / 1e9;
    result.loadedBeforeFirstFrame = !model->hostsText().empty();
    // The window's timer loads it at the latest.
    while (model->hostsText().empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window->repaint();
    result.loaded = clock.nsecsElapsed() / 1e9;
    result.loadedFile = model->hostsText().size() >= HostsCheck::writeLimit / 2;
    window.reset();
    model.reset();
    QCoreApplication::processEvents();
    return result;
}

void run(benchmark::State& state, double Launch::*figure) {
    QTemporaryDir dir;
    const QuillfernPaths paths(fs::path(dir.path().toStdString()));
    bench::writeHostsFile(paths);
    WindowRegistry registry;
    Updater updater;
    for (auto _ : state) {
        const Launch done = launch(paths, registry, updater);
        if (!done.loadedFile || done.loadedBeforeFirstFrame) {
            state.SkipWithError(done.loadedFile ? "the load came before the first frame"
                                                : "the file was not loaded");
            break;
        }
        state.SetIterationTime(done.*figure);
    }
}

// Start to the window's first frame, painted before the load.
void BM_FirstFrame(benchmark::State& state) {
    run(state, &Launch::firstFrame);
}

// Start to the load's result painted.
void BM_LoadAndFirstPaint(benchmark::State& state) {
    run(state, &Launch::loaded);
}

BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_LoadAndFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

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
