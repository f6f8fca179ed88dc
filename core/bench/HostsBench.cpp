// Parse, render, check and the write-safety check on a realistic 8 MiB hosts file, with line
// splitting as the baseline; before the timings, the memory a parsed document takes.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostsBenchFile.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"
#if __has_include("quillfern/HostsFindings.hpp")
#define QUILLFERN_BENCH_FINDINGS 1
#include "quillfern/HostsFindings.hpp"
#endif
#include "quillfern/HostsWriter.hpp"

// Heap accounting: every allocation through operator new, counted with its real chunk size.
namespace {
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};
bool accounting = false;  // off while timing, so the timings are of the code alone

void* allocate(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (!accounting) return p;
    std::size_t now = heapNow.fetch_add(malloc_usable_size(p) + sizeof(std::size_t)) + malloc_usable_size(p) +
                      sizeof(std::size_t);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    if (!accounting) return std::free(p);
    heapNow.fetch_sub(malloc_usable_size(p) + sizeof(std::size_t));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using namespace quillfern;

using bench::generateHostsFile;

const std::string& hostsFile() {
    static const std::string text = generateHostsFile(HostsCheck::writeLimit);
    return text;
}

struct Parsed {
    HostsDocument document;
    std::vector<HostsProfile> profiles;
};

const Parsed& parsed() {
    static const Parsed p = [] {
        Parsed out{HostsDocument::parse(hostsFile()), {}};
        out.profiles = out.document.merge({});
        return out;
    }();
    return p;
}

void BM_SplitLinesBaseline(benchmark::State& state) {
    const std::string& text = hostsFile();
    for (auto _ : state) {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(std::string_view(text).substr(start, end - start));
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SplitLinesIntoStringsBaseline(benchmark::State& state) {
    const std::string& text = hostsFile();
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.emplace_back(text, start, end - start);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = hostsFile();
    for (auto _ : state) {
        auto document = HostsDocument::parse(text);
        benchmark::DoNotOptimize(document.lines.data());
        state.PauseTiming();  // freeing the document is not parsing
        document = HostsDocument();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Render(benchmark::State& state) {
    const Parsed& p = parsed();
    for (auto _ : state) {
        std::string text = p.document.render(p.profiles);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hostsFile().size()));
}

void BM_Check(benchmark::State& state) {
    const Parsed& p = parsed();
    std::size_t findings = 0;
    for (auto _ : state) {
        auto issues = HostsCheck::check(p.document, p.profiles);
        findings = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    state.counters["findings"] = static_cast<double>(findings);
}

void BM_WriteProblem(benchmark::State& state) {
    const std::string& text = hostsFile();
    for (auto _ : state) {
        auto problem = HostsCheck::writeProblem(text, HostsCheck::writeLimit);
        if (problem) state.SkipWithError(problem->c_str());
        benchmark::DoNotOptimize(problem);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What a person pays: the first parse in a fresh process, where every page of the heap is touched
// for the first time. Each iteration starts this program again (a child process that reads the
// file, then parses it once) and reports the child's own figures: time, minor page faults, the
// heap the result retains and the heap's peak during the work, both over the file's size.
const std::filesystem::path& hostsFilePath() {
    static const std::filesystem::path path = [] {
        auto p =
            std::filesystem::temp_directory_path() / ("quillfern-bench-hosts-" + std::to_string(getpid()));
        std::ofstream(p, std::ios::binary) << hostsFile();
        return p;
    }();
    return path;
}

struct FreshFigures {
    double ms = 0, minorFaults = 0, retained = 0, peak = 0, resident = 0;
};

FreshFigures runFresh(const char* what) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string path = hostsFilePath().string();
    char* argv[] = {self.data(), const_cast<char*>("--fresh"), const_cast<char*>(what), path.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    FreshFigures f;
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf", &f.ms, &f.minorFaults, &f.retained, &f.peak,
                    &f.resident) != 5)
        return {};
    return f;
}

void freshBenchmark(benchmark::State& state, const char* what) {
    FreshFigures sum;
    for (auto _ : state) {
        FreshFigures f = runFresh(what);
        if (f.ms <= 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(f.ms / 1000.0);
        sum.minorFaults += f.minorFaults;
        sum.retained = f.retained;
        sum.resident += f.resident;
        sum.peak = std::max(sum.peak, f.peak);
    }
    double n = static_cast<double>(state.iterations());
    double mib = static_cast<double>(hostsFile().size());
    state.counters["minflt"] = sum.minorFaults / n;
    state.counters["heap_x_file"] = sum.retained / mib;
    state.counters["peak_heap_x_file"] = sum.peak / mib;
    // Everything the work touched, the mappings of big arrays included (the heap figures above count
    // operator new only): the memory a person pays.
    state.counters["rss_growth_x_file"] = sum.resident / n / mib;
}

#if QUILLFERN_BENCH_FINDINGS
// The same with the findings kept for later edits (HostsFindings) in place of one check.
void BM_FreshProcessParseMergeFindings(benchmark::State& state) {
    freshBenchmark(state, "findings");
}
#endif

// Parse only: the document that a load keeps.
void BM_FreshProcessParse(benchmark::State& state) {
    freshBenchmark(state, "parse");
}
// What the model's load does with the text: parse, merge with no saved profiles, check.
void BM_FreshProcessParseMergeCheck(benchmark::State& state) {
    freshBenchmark(state, "load");
}

// Resident memory now, in bytes: what the work touched, whether through malloc or its own mappings.
std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The child's side: the file is read first (not measured), then the work once.
int runFreshChild(std::string_view what, const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    accounting = true;
    std::size_t before = heapNow.load();
    heapPeak.store(before);
    long faults = minorFaults();
    std::size_t residentBefore = residentBytes();
    auto started = std::chrono::steady_clock::now();
    std::size_t kept = 0;
    auto document = HostsDocument::parse(text);
    if (what == "load") {
        auto profiles = document.merge({});
        auto issues = HostsCheck::check(document, profiles);
        kept = issues.size() + profiles.size();
    }
#if QUILLFERN_BENCH_FINDINGS
    std::optional<HostsFindings> findings;
    std::vector<HostsProfile> profiles;
    if (what == "findings") {
        profiles = document.merge({});
        findings.emplace(document, profiles);
        kept = findings->issues().size() + profiles.size();
    }
#endif
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    long faulted = minorFaults() - faults;
    std::size_t retained = heapNow.load() - before;
    std::size_t peak = heapPeak.load() - before;
    std::size_t resident = residentBytes() - residentBefore;
    std::printf("%.3f %ld %zu %zu %zu %zu\n", ms, faulted, retained, peak, resident,
                kept + document.lines.size());
    return 0;
}

#if QUILLFERN_BENCH_FINDINGS
// (Guarded so that this file also builds against a tree from before HostsFindings, for the
// figures to compare with.)
// The findings after one edit, kept by HostsFindings, against BM_Check (the full check): a row
// switched off and on, an entry edited, a line deleted, a keystroke in the name of the 20,000-entry
// profile. Each iteration is one edit and its report.
struct Editing {
    HostsDocument document = parsed().document;
    std::vector<HostsProfile> profiles = parsed().profiles;
    HostsFindings findings{document, profiles};
    std::size_t line = [this] {
        std::size_t i = document.lines.size() / 2;
        while (!document.lines[i].hasEntry()) ++i;
        return i;
    }();
};

void BM_FindingsFull(benchmark::State& state) {
    Editing e;
    for (auto _ : state) {
        e.findings.reset(e.document, e.profiles);
        benchmark::DoNotOptimize(e.findings.issues().data());
    }
}

void BM_FindingsAfterToggle(benchmark::State& state) {
    Editing e;
    bool on = false;
    for (auto _ : state) {
        e.document.lines[e.line].setEnabled(on = !on);
        e.findings.lineChanged(e.document, e.profiles, e.line);
        benchmark::DoNotOptimize(e.findings.issues().data());
    }
}

void BM_FindingsAfterEdit(benchmark::State& state) {
    Editing e;
    HostEntry entry = *e.document.lines[e.line].entry();
    std::size_t turn = 0;
    for (auto _ : state) {
        entry.hostnames = {"edited" + std::to_string(turn++ % 2) + ".test", "ad.com"};
        e.document.update(entry);
        e.findings.lineChanged(e.document, e.profiles, e.line);
        benchmark::DoNotOptimize(e.findings.issues().data());
    }
}

void BM_FindingsAfterDelete(benchmark::State& state) {
    Editing e;
    for (auto _ : state) {
        state.PauseTiming();
        if (e.document.lines.size() < 1000) e = Editing();
        state.ResumeTiming();
        e.document.lines.erase(e.document.lines.begin() + static_cast<std::ptrdiff_t>(e.line));
        e.findings.linesRemoved(e.document, e.profiles);
        benchmark::DoNotOptimize(e.findings.issues().data());
    }
}

void BM_FindingsAfterProfileRename(benchmark::State& state) {
    Editing e;
    std::size_t big = 0;
    for (std::size_t p = 0; p < e.profiles.size(); ++p)
        if (e.profiles[p].entries.size() > e.profiles[big].entries.size()) big = p;
    state.counters["entries"] = static_cast<double>(e.profiles[big].entries.size());
    std::size_t turn = 0;
    for (auto _ : state) {
        e.profiles[big].name = "Ad Block " + std::to_string(turn++ % 2);
        e.findings.profileRenamed(e.document, e.profiles, big);
        benchmark::DoNotOptimize(e.findings.issues().data());
    }
}

#endif

// The daemon's write of the 8 MiB file over the previous version of it (one line differs), with
// the backup copy, the temporary file, its fsync and the rename; the DNS flush is a fake runner.
void BM_HostsWriterWrite(benchmark::State& state) {
    auto folder =
        std::filesystem::temp_directory_path() / ("quillfern-bench-writer-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "etc");
    auto runner = std::make_shared<FakeRunner>();
    HostsWriter writer(folder / "etc" / "hosts", folder / "backups", runner);
    std::string other = hostsFile();
    other.replace(other.find("\n0.0.0.0") + 7, 1, "1");
    const std::string texts[2] = {hostsFile(), other};
    std::ofstream(folder / "etc" / "hosts", std::ios::binary) << texts[1];
    std::size_t turn = 0;
    for (auto _ : state) {
        auto problem = writer.write(texts[turn++ % 2]);
        if (problem) state.SkipWithError(problem->c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The machine is shared: with --benchmark_repetitions=N the minimum is the least disturbed run.
void withMinimum(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_SplitLinesBaseline)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_SplitLinesIntoStringsBaseline)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_WriteProblem)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
#if QUILLFERN_BENCH_FINDINGS
BENCHMARK(BM_FindingsFull)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
BENCHMARK(BM_FindingsAfterToggle)->Unit(benchmark::kMicrosecond)->Apply(withMinimum);
BENCHMARK(BM_FindingsAfterEdit)->Unit(benchmark::kMicrosecond)->Apply(withMinimum);
BENCHMARK(BM_FindingsAfterDelete)->Unit(benchmark::kMicrosecond)->Apply(withMinimum);
BENCHMARK(BM_FindingsAfterProfileRename)->Unit(benchmark::kMicrosecond)->Apply(withMinimum);
#endif
BENCHMARK(BM_HostsWriterWrite)->Unit(benchmark::kMillisecond)->Apply(withMinimum);
// Each iteration is a new process: few are needed, and the median is the figure to quote.
BENCHMARK(BM_FreshProcessParse)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11);
#if QUILLFERN_BENCH_FINDINGS
BENCHMARK(BM_FreshProcessParseMergeFindings)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11);
#endif
BENCHMARK(BM_FreshProcessParseMergeCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11);

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void reportMemory() {
    const std::string& text = hostsFile();
    double mib = static_cast<double>(text.size()) / 1048576.0;
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    long rssBefore = maxRssKiB();
    accounting = true;
    std::size_t before = heapNow.load();
    heapPeak.store(before);
    {
        auto started = std::chrono::steady_clock::now();
        auto document = HostsDocument::parse(text);
        double firstParse =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::size_t retained = heapNow.load() - before;
        std::size_t peak = heapPeak.load() - before;
        long rssGrowth = maxRssKiB() - rssBefore;
        std::printf("hosts file: %zu bytes (%.2f MiB), %zu lines, %zu plain lines, %zu blocks\n", text.size(),
                    mib, lines, document.lines.size(), document.blocks.size());
        std::printf(
            "parsed document: retained heap through operator new %.1f MiB (%.2fx the file), peak %.1f MiB "
            "(%.2fx); growth of peak RSS (everything touched, mappings of its own included) %.1f MiB "
            "(%.2fx)\n",
            retained / 1048576.0, retained / 1048576.0 / mib, peak / 1048576.0, peak / 1048576.0 / mib,
            rssGrowth / 1024.0, rssGrowth / 1024.0 / mib);
        std::printf("size of HostsLine %zu, HostEntry %zu bytes\n", sizeof(HostsLine), sizeof(HostEntry));
        std::printf("first parse in this process (fresh memory, heap accounting on): %.1f ms\n", firstParse);
    }
    accounting = false;
    std::fflush(stdout);
}

}  // namespace

// Each operation exactly once, for instruction counts under callgrind or a heap profiler.
int runOnce() {
    const std::string& text = hostsFile();
    auto document = HostsDocument::parse(text);
    auto profiles = document.merge({});
    auto rendered = document.render(profiles);
    auto issues = HostsCheck::check(document, profiles);
    auto problem = HostsCheck::writeProblem(text, HostsCheck::writeLimit);
    std::printf("%zu lines, %zu bytes rendered, %zu findings, %s\n", document.lines.size(), rendered.size(),
                issues.size(), problem ? problem->c_str() : "safe to write");
    return rendered == text ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--once") return runOnce();
    if (argc == 4 && std::string_view(argv[1]) == "--fresh") return runFreshChild(argv[2], argv[3]);
    reportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(hostsFilePath(), ignored);
    return 0;
}
