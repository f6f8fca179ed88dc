#pragma once

// The benchmarks' 8 MiB hosts file, shared by the core's and the model's benchmarks so that both
// measure the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillfern/HostsDocument.hpp"

namespace quillfern::bench {

// Deterministic pseudo-random numbers, so every run measures the same file.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

inline std::string hostname(Random& r) {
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

inline std::string entryLine(Random& r) {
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
inline std::string generateHostsFile(std::size_t size) {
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

}  // namespace quillfern::bench
