/*
 * Reads and rewrites the app's marked block in the text of ~/.zprofile. A block is a line starting
 * with startPrefix, its body lines, then a line equal to endMarker. find() accepts exactly one
 * start line before exactly one end line, returns nothing when neither marker is there, and throws
 * Problem otherwise; lines() and apply() both rely on it, so a damaged block is never read or
 * overwritten. apply() puts a new body in place, appends a block, or removes it.
 */
#include "quillfern/ZprofileBlock.hpp"

namespace quillfern::ZprofileBlock {

namespace {

bool isStartLine(std::string_view line) {
    return line.starts_with(startPrefix);
}
bool isEndLine(std::string_view line) {
    return line == endMarker;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

// Every case carries the same message; only _which tells them apart.
Problem::Problem(Case which)
    : std::runtime_error(
          "Quillfern's block in ~/.zprofile is damaged (a marker is missing or doubled). Fix the marker "
          "lines by "
          "hand, then try again."),
      _which(which) {}

// Cuts at every line feed, so n line feeds give n + 1 lines, a trailing line feed gives an empty
// last line, and empty text gives one empty line. A CR before a line feed stays in its line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<std::pair<std::size_t, std::size_t>> find(const std::vector<std::string>& lines) {
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isStartLine(lines[i])) starts.push_back(i);
        if (isEndLine(lines[i])) ends.push_back(i);
    }
    if (starts.empty() && ends.empty()) return std::nullopt;
    if (starts.size() == 1 && ends.size() == 1 && starts[0] < ends[0]) return std::pair{starts[0], ends[0]};
    throw Problem(Problem::Case::damaged);
}

std::optional<std::vector<std::string>> lines(std::string_view text) {
    auto all = splitLines(text);
    auto range = find(all);
    if (!range) return std::nullopt;
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(range->first) + 1,
                                    all.begin() + static_cast<std::ptrdiff_t>(range->second));
}

// An empty body removes the block. With no block, the new one goes after an empty line: "a\n"
// becomes "a\n\n", the block, then "\n". With a block, the lines around it are kept and joined
// again by line feeds, so a trailing line feed survives. The start line is written as startMarker.
std::string apply(const std::vector<std::string>& body, std::string_view text) {
    auto all = splitLines(text);
    std::vector<std::string> block;
    if (!body.empty()) {
        block.emplace_back(startMarker);
        block.insert(block.end(), body.begin(), body.end());
        block.emplace_back(endMarker);
    }
    auto range = find(all);

    if (!range) {
        if (body.empty()) return std::string(text);
        if (text.empty()) return joined(block) + "\n";
        std::string out(text);
        // Lines are cut at every line feed, so a text ending in one has an empty last line already.
        if (!text.ends_with('\n')) out += "\n";
        out += "\n" + joined(block) + "\n";
        return out;
    }

    auto [start, end] = *range;
    std::size_t from = start;
    // Removing the block takes the empty line that separated it along.
    if (body.empty() && start > 0 && all[start - 1].empty()) from = start - 1;
    std::vector<std::string> out(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(end) + 1, all.end());
    return joined(out);
}

}  // namespace quillfern::ZprofileBlock
