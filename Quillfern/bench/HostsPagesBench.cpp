// The hosts pages on the core benchmark's 8 MiB hosts file (~160,000 lines), offscreen: the Hosts
// File page's first paint after a load, a search keystroke, switching one row, Done in the
// editor, switching and deleting 10,000 selected rows, a scroll frame, and a keystroke in a
// profile's name. Each figure includes the model's work, the shared status and the repaint.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.hpp"
#include "BenchModel.hpp"
#include "HostsStatus.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/EntryEditor.hpp"
#include "pages/hosts/HostsPage.hpp"
#include "pages/hosts/HostsTableModel.hpp"
#include "pages/profiles/ProfilesPage.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsService.hpp"

using namespace quillfern;

namespace {

struct Loaded {
    QTemporaryDir dir;
    AppModel::Services services;
    std::unique_ptr<AppModel> model;

    Loaded() : model(bench::loadedModel(dir.path().toStdString(), false, &services)) {}
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

// A Hosts File page on screen over the loaded model, painted once.
struct ShownPage {
    HostsPage page;
    explicit ShownPage(AppModel& model) : page(model) {
        page.resize(1100, 800);
        page.show();
        benchmark::DoNotOptimize(page.grab());
    }
    std::set<Uuid> firstIDs(std::size_t count) const {
        std::set<Uuid> ids;
        for (int row = 0; row < page.rows()->rowCount() && ids.size() < count; ++row)
            ids.insert(page.rows()->entryID(row));
        return ids;
    }
};

// Every figure paints through QWidget::grab, which renders whatever a frame would.

// The page built and painted after a load, as when the window opens on it.
void BM_HostsPageFirstPaint(benchmark::State& state) {
    AppModel& model = *loaded().model;
    for (auto _ : state) {
        state.PauseTiming();
        model.load();  // a fresh status, nothing worked out yet
        state.ResumeTiming();
        auto shown = std::make_unique<ShownPage>(model);
        benchmark::DoNotOptimize(shown->page.rows()->rowCount());
        state.PauseTiming();
        shown.reset();  // tearing the page down is not painting it
        state.ResumeTiming();
    }
}

// One keystroke in Find: the rows worked out again, the count and the table repainted.
void BM_SearchKeystroke(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    QLineEdit* find = shown.page.findChild<QLineEdit*>();
    bool longer = false;
    for (auto _ : state) {
        find->setText(longer ? "beacon42" : "beacon4");
        longer = !longer;
        benchmark::DoNotOptimize(shown.page.grab());
    }
    find->setText("");
}

// One row's switch: the model, the shared status (render and check), the repaint.
void BM_ToggleRow(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    const QModelIndex check = shown.page.rows()->index(5, HostsTableModel::on);
    bool on = false;
    for (auto _ : state) {
        shown.page.rows()->setData(check, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        on = !on;
        benchmark::DoNotOptimize(shown.page.grab());
    }
    state.counters["rows"] = shown.page.rows()->rowCount();
    state.counters["findings"] = double(HostsStatus::of(model).findings().size());
    model.revertHosts();
}

// Done in the entry editor on one of the file's lines.
void BM_EditorDone(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    const Uuid id = shown.page.rows()->entryID(100);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.editEntry(id, std::nullopt);
        EntryEditor editor(model, *model.entryEditor());
        editor.commentField()->setText(QString::number(++n));
        emit editor.commentField()->textEdited(editor.commentField()->text());
        state.ResumeTiming();
        editor.save();
        benchmark::DoNotOptimize(shown.page.grab());
    }
    model.revertHosts();
}

// Turn Off (then On) on 10,000 selected rows.
void BM_Switch10000(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    const std::set<Uuid> ids = shown.firstIDs(10000);
    shown.page.select(ids);
    bool on = false;
    for (auto _ : state) {
        model.setEntriesEnabled(ids, on, std::nullopt);
        on = !on;
        benchmark::DoNotOptimize(shown.page.grab());
    }
    model.revertHosts();
}

// Delete of 10,000 selected rows.
void BM_Delete10000(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    const HostsDocument original = model.doc();
    for (auto _ : state) {
        state.PauseTiming();
        model.setDoc(original);
        shown.page.select(shown.firstIDs(10000));
        benchmark::DoNotOptimize(shown.page.grab());
        state.ResumeTiming();
        shown.page.deleteSelection();
        benchmark::DoNotOptimize(shown.page.grab());
    }
    model.revertHosts();
}

// One scroll step of a page of rows, painted.
void BM_ScrollFrame(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ShownPage shown(model);
    QScrollBar* bar = shown.page.table()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = (value + bar->pageStep()) % bar->maximum();
        bar->setValue(value);
        benchmark::DoNotOptimize(shown.page.table()->viewport()->grab());
    }
}

// A keystroke in the selected profile's name, until the page has repainted: the model change,
// the toolbar's unsaved and error states, the page's one refresh of the turn.
void BM_ProfileNameKeystroke(benchmark::State& state) {
    AppModel& model = *loaded().model;
    ProfilesPage page(model);
    page.resize(1000, 700);
    page.show();
    QCoreApplication::processEvents();
    QLineEdit* name = page.nameField();
    for (auto _ : state) {
        name->insert("x");
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page.grab());
        state.PauseTiming();
        if (name->text().size() > 40) {
            name->setText("");
            emit name->textEdited("");
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
    }
    model.revertHosts();
}

BENCHMARK(BM_HostsPageFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorDone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Switch10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileNameKeystroke)->Unit(benchmark::kMillisecond);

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
