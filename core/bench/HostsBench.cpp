// Parse, render, check and the write-safety check on a realistic 8 MiB hosts file, with line
// splitting as the baseline; before the timings, the memory a parsed document takes.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "HostsBenchFile.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"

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
            "parsed document: retained heap %.1f MiB (%.2fx the file), peak heap during parse %.1f MiB "
            "(%.2fx), growth of peak RSS %.1f MiB (%.2fx)\n",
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
    reportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
