// The environment pages offscreen with 200 variables and 100 PATH folders: first paint, one
// switch or keystroke, the Backups page with 3 x 50 copies, and showing an 8 MiB hosts backup.
// build/default/Quillfern/bench/quillfern_env_pages_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.hpp"
#include "HostsBenchFile.hpp"
#include "components/PreviewSheet.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/backups/BackupsPage.hpp"
#include "pages/path/PathListModel.hpp"
#include "pages/path/PathPage.hpp"
#include "pages/variables/VariableEditor.hpp"
#include "pages/variables/VariablesPage.hpp"
#include "pages/variables/VariablesTableModel.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Uuid.hpp"

using namespace quillfern;

namespace {

class StatusOn final : public HelperServiceManagement {
public:
    long status() override { return 1; }
    void registerDaemon() override {}
    void unregisterDaemon() override {}
    void openLoginItemsSettings() override {}
};

// A model with 200 variables (every fifth hidden), 100 PATH folders of which half exist, 50
// copies of each backup kind, and one 8 MiB hosts copy.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;

    Fixture() {
        const std::filesystem::path root(dir.path().toStdString());
        AppModel::Services services;
        services.paths = QuillfernPaths(root);
        services.runner = std::make_shared<FakeRunner>();
        services.shellRunner = services.runner;
        services.serviceManagement = std::make_shared<StatusOn>();
        services.homeFolder = (root / "home").string();
        model = std::make_unique<AppModel>(std::move(services));
        model->load();  // the pages show the settings of a loaded model only

        EnvConfig config = EnvConfig::initial();
        for (int i = 0; i < 200; ++i) {
            const std::string n = std::to_string(i);
            config.variables.push_back(EnvVariable{newUuid(), "VARIABLE_" + n,
                                                   "value number " + n + " of many", true, i % 3 != 0, true,
                                                   i % 5 == 0, ""});
        }
        config.path.clear();
        for (int i = 0; i < 100; ++i) {
            const auto folder = root / "bin" / std::to_string(i);
            if (i % 2 == 0) std::filesystem::create_directories(folder);
            config.path.push_back(PathEntry(newUuid(), folder.string(), true));
        }
        config.path.insert(config.path.begin() + 50, PathEntry());
        config.managePath = true;
        model->setEnvConfig(config);

        const auto start = std::chrono::system_clock::now() - std::chrono::hours(200);
        for (const char* kind : {"hosts", "zprofile", "launchagent"}) {
            const BackupStore store(root / "Library/Application Support/Quillfern/Backups" / kind, kind, 50);
            for (int i = 0; i < 50; ++i)
                store.save(std::string(kind) + " copy\n", start + std::chrono::minutes(i));
        }
        bigBackup = root / "big-hosts-copy";
        std::ofstream(bigBackup, std::ios::binary) << bench::generateHostsFile(HostsCheck::writeLimit);
        model->refreshBackups();
    }

    std::filesystem::path bigBackup;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Built, laid out at the main window's size and painted once.
template <class Page>
void firstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Page page(*f.model);
        page.resize(900, 700);
        benchmark::DoNotOptimize(page.grab());
    }
}

void BM_VariablesPageFirstPaint(benchmark::State& state) {
    firstPaint<VariablesPage>(state);
}
void BM_PathPageFirstPaint(benchmark::State& state) {
    firstPaint<PathPage>(state);
}
void BM_BackupsPageFirstPaint(benchmark::State& state) {
    firstPaint<BackupsPage>(state);
}

// One switch in the table, with everything that follows it (previews, findings, toolbar), and
// the repaint.
void BM_VariableToggle(benchmark::State& state) {
    Fixture& f = fixture();
    VariablesPage page(*f.model);
    page.resize(900, 700);
    page.show();
    QApplication::processEvents();
    VariablesTableModel& rows = *page.rows();
    const QModelIndex cell = rows.index(7, VariablesTableModel::apps);
    bool on = true;
    for (auto _ : state) {
        on = !on;
        rows.setData(cell, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        page.repaint();
    }
}

// One switch on the PATH page: the warnings look at the folders again.
void BM_PathToggle(benchmark::State& state) {
    Fixture& f = fixture();
    PathPage page(*f.model);
    page.resize(900, 700);
    page.show();
    QApplication::processEvents();
    PathListModel& rows = *page.rows();
    const QModelIndex row = rows.index(3);
    bool on = true;
    for (auto _ : state) {
        on = !on;
        rows.setData(row, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        page.repaint();
    }
}

// One keystroke in the editor's name field over the 200 variables: the problems are worked out.
void BM_EditorKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    VariableEditor sheet(*f.model, VariableEditRequest{f.model->envConfig().variables[3], false});
    sheet.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        sheet.nameField()->setText(QStringLiteral("VARIABLE_%1").arg(i++ % 400));
        sheet.repaint();
    }
}

// The model's part of "Show" on an 8 MiB hosts copy: the file read into the preview.
void BM_ReadLargeHostsBackup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.model->showPreview(f.bigBackup, QStringLiteral("Hosts file, Jan 5, 2026, 3:04 PM"));
        benchmark::DoNotOptimize(f.model->preview()->text.size());
    }
}

// "Show" on an 8 MiB hosts copy: reading it and the sheet painted once.
void BM_ShowLargeHostsBackup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.model->showPreview(f.bigBackup, QStringLiteral("Hosts file, Jan 5, 2026, 3:04 PM"));
        PreviewSheet sheet(*f.model->preview());
        sheet.resize(660, 480);
        benchmark::DoNotOptimize(sheet.grab());
    }
}

}  // namespace

BENCHMARK(BM_VariablesPageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupsPageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariableToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargeHostsBackup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowLargeHostsBackup)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ferrowind::installSymbolTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
