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

// Deterministic pseudo-random numbers, so every run measures the same file.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

std::string hostname(Random& r) {
    static const char* const syllables[] = {"ad",    "track", "stat",  "cdn",    "pix",  "metric",
                                            "log",   "serve", "img",   "beacon", "sync", "tag",
                                            "click", "media", "event", "api"};
    static const char* const domains[] = {".com",   ".net", ".io",   ".org",
                                          ".co.uk", ".de",  ".info", ".example"};
    std::string name;
    int labels = 1 + static_cast<int>(r.below(3));
    for (int l = 0; l < labels; ++l) {
        if (l) name += '.';
        name += syllables[r.below(16)];
        if (l == 0 || r.below(2)) name += std::to_string(r.below(100000));
        if (r.below(4) == 0) name += std::string("-") + syllables[r.below(16)];
    }
    return name + domains[r.below(8)];
}

std::string entryLine(Random& r) {
    std::string line;
    std::uint32_t kind = r.below(100);
    if (kind < 8) line += "# ";  // off
    if (kind % 10 == 3)
        line += "10." + std::to_string(r.below(256)) + "." + std::to_string(r.below(256)) + "." +
                std::to_string(1 + r.below(254));
    else if (kind % 25 == 1)
        line += "::";
    else
        line += "0.0.0.0";
    line += r.below(3) ? " " : "\t";
    int names = r.below(5) == 0 ? 2 + static_cast<int>(r.below(4)) : 1;
    for (int n = 0; n < names; ++n) {
        if (n) line += ' ';
        line += hostname(r);
    }
    if (r.below(12) == 0) line += "  # blocked " + std::to_string(r.below(100000));
    return line;
}

// A hosts file of just under `size` bytes: the default lines, commented sections of block-list
// entries (some off, some with several names or a comment), blank lines, and two profile blocks.
std::string generateHostsFile(std::size_t size) {
    Random r;
    std::string text(HostsDefaults::text);
    text += "\n# Local development\n127.0.0.1\tdev.test api.dev.test www.dev.test\n";
    auto profileBlock = [&](const char* name, int entries) {
        std::string block = "\n# >>> Quillfern profile: " + std::string(name) + " >>>\n";
        for (int i = 0; i < entries; ++i) block += entryLine(r) + "\n";
        return block + "# <<< Quillfern profile: " + std::string(name) + " <<<\n";
    };
    std::string blocks = profileBlock("Work", 2000) + profileBlock("Ad Block", 20000);
    int section = 0;
    while (true) {
        std::string chunk;
        if (r.below(400) == 0) chunk = "\n# ---- list section " + std::to_string(++section) + " ----\n";
        chunk += entryLine(r) + "\n";
        if (text.size() + chunk.size() + blocks.size() > size) break;
        text += chunk;
    }
    return text + blocks;
}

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
