// The code box with a 200-line ~/.zprofile block and the preview sheet with an 8 MiB hosts copy,
// offscreen: build/default/Quillfern/bench/quillfern_components_bench

#include <benchmark/benchmark.h>

#include <QApplication>

#include "HostsBenchFile.hpp"
#include "components/CodeBox.hpp"
#include "components/PreviewSheet.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;

namespace {

// A block like the Variables page's with 200 variables; `n` changes one value.
QString zprofileBlock(int n = 0) {
    QString text = QStringLiteral("# >>> Quillfern environment >>>");
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("\nexport VARIABLE_%1='value number %2 of many'").arg(i).arg(i == 7 ? n : i);
    return text + QStringLiteral("\n# <<< Quillfern environment <<<");
}

const QString& largeHostsText() {
    static const QString text = QString::fromStdString(bench::generateHostsFile(HostsCheck::writeLimit));
    return text;
}

// Built with its text, laid out at a card's width and painted once.
void BM_CodeBoxFirstPaint(benchmark::State& state) {
    const QString text = zprofileBlock();
    for (auto _ : state) {
        CodeBox box(text);
        box.resize(420, box.sizeHint().height());
        benchmark::DoNotOptimize(box.grab());
    }
}

// A new text in a shown box, and the repaint.
void BM_CodeBoxNewText(benchmark::State& state) {
    CodeBox box(zprofileBlock());
    box.resize(420, box.sizeHint().height());
    box.show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        box.setText(zprofileBlock(++n % 2));
        box.repaint();
    }
}

// The same text again, as a page sets it on every change elsewhere.
void BM_CodeBoxSameText(benchmark::State& state) {
    const QString text = zprofileBlock();
    CodeBox box(text);
    box.resize(420, box.sizeHint().height());
    box.show();
    QApplication::processEvents();
    for (auto _ : state) {
        box.setText(text);
        box.repaint();
    }
}

// The sheet with an 8 MiB hosts copy, built and painted once at its smallest size.
void BM_PreviewSheetLargeText(benchmark::State& state) {
    const TextPreview preview{Uuid::random(), QStringLiteral("Hosts file, Jan 5, 2026, 3:04 PM"),
                              largeHostsText()};
    for (auto _ : state) {
        PreviewSheet sheet(preview);
        sheet.resize(660, 480);
        benchmark::DoNotOptimize(sheet.grab());
    }
}

// The same until the whole text is in the sheet, the event loop running between slices.
void BM_PreviewSheetLargeTextComplete(benchmark::State& state) {
    const TextPreview preview{Uuid::random(), QStringLiteral("Hosts file, Jan 5, 2026, 3:04 PM"),
                              largeHostsText()};
    for (auto _ : state) {
        PreviewSheet sheet(preview);
        sheet.resize(660, 480);
        sheet.show();
        while (!sheet.isComplete()) QApplication::processEvents();
        benchmark::DoNotOptimize(sheet.grab());
    }
}

}  // namespace

BENCHMARK(BM_CodeBoxFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeBoxNewText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeBoxSameText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSheetLargeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSheetLargeTextComplete)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
