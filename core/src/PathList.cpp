/*
 * Turns a list of PATH entries into a PATH value and into an export line for ~/.zprofile, reads a
 * PATH string back into entries, and flags entries that would not work. An entry with an empty
 * folder stands for the inherited PATH: value() puts the given tail there and zprofileLine() puts
 * "$PATH" there. Disabled entries are left out of the value, the export line and the line-break
 * check, but issues() checks every entry. File checks go through a FileLookup, so a caller can
 * pass a lookup other than systemFiles().
 */
#include "quillfern/PathList.hpp"

#include <sys/stat.h>
#include <set>

#include "quillfern/EnvConfig.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern::PathList {

namespace {

// The FileLookup that asks the real file system.
class SystemFiles final : public FileLookup {
public:
    bool exists(const std::string& path, bool& isFolder) const override {
        struct stat st {};
        // stat follows links, so a link to a folder counts as a folder.
        if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return false;
        isFolder = S_ISDIR(st.st_mode);
        return true;
    }
};

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

const FileLookup& systemFiles() {
    // Built once on first call and shared by every caller.
    static const SystemFiles files;
    return files;
}

// Example: entries /a, an empty folder, and a disabled /b, with tail "/usr/bin:/bin", give
// "/a:/usr/bin:/bin". An empty tail drops the empty entry's piece, so the result never holds an
// empty element.
std::string value(const std::vector<PathEntry>& entries, std::string_view tail) {
    std::vector<std::string> pieces;
    for (const auto& entry : entries) {
        if (!entry.enabled) continue;
        std::string piece = entry.folder.empty() ? std::string(tail) : entry.folder;
        if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    return joined(pieces, ":");
}

std::optional<std::string> zprofileLine(const std::vector<PathEntry>& entries) {
    bool anyFolder = false;
    for (const auto& entry : entries) anyFolder = anyFolder || (entry.enabled && !entry.folder.empty());
    // No line is needed when only inherited-PATH entries, or none, are switched on.
    if (!anyFolder) return std::nullopt;

    std::vector<std::string> pieces;
    std::vector<std::string> run;
    // Consecutive folders become one quoted word, and each empty entry breaks the run; for example
    // /a, /b, empty, /c gives the quoted "/a:/b", then "$PATH", then the quoted "/c", joined by
    // colons.
    auto closeRun = [&] {
        if (run.empty()) return;
        pieces.push_back(Shell::quote(joined(run, ":")));
        run.clear();
    };
    for (const auto& entry : entries) {
        if (!entry.enabled) continue;
        if (entry.folder.empty()) {
            closeRun();
            // Double quotes so that the shell expands the inherited PATH here.
            pieces.push_back("\"$PATH\"");
        } else {
            run.push_back(entry.folder);
        }
    }
    closeRun();
    return "export PATH=" + joined(pieces, ":");
}

// Needed because the export line is a single line of ~/.zprofile.
std::optional<std::string> lineBreakProblem(const std::vector<PathEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.enabled && entry.folder.find('\n') != std::string::npos) {
            return "A PATH folder has a line break in its name, which ~/.zprofile can't hold; remove it "
                   "or switch it off on the PATH page";
        }
    }
    return std::nullopt;
}

// Empty pieces from leading, trailing or doubled colons are skipped: "a::b:" gives two entries. So
// parse never yields an empty-folder entry. Each entry gets a fresh id and starts enabled.
std::vector<PathEntry> parse(std::string_view text) {
    std::vector<PathEntry> entries;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) entries.emplace_back(newUuid(), std::string(text.substr(start, end - start)), true);
        start = end + 1;
    }
    return entries;
}

// Only "~" and "~/..." are expanded; "~user" and a "~" elsewhere are returned as they are.
std::string expandTilde(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.starts_with("~/")) return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

// Result is keyed by entry id and holds at most one warning per entry; the first failing check
// wins, and the text checks run before the file is looked up. The first copy of a folder is never
// "Listed twice"; only later ones are, and only if nothing else is wrong with them.
std::map<std::string, std::string> issues(const std::vector<PathEntry>& entries, const FileLookup& files) {
    std::set<std::string> seen;
    std::map<std::string, std::string> result;
    for (const auto& entry : entries) {
        const std::string& folder = entry.folder;
        if (folder.empty()) continue;
        std::optional<std::string> warning;
        bool isFolder = false;
        if (folder.find(':') != std::string::npos) {
            warning = "Has a \u201C:\u201D, which splits PATH";
        } else if (folder.find('~') != std::string::npos) {
            warning = "\u201C~\u201D isn't expanded here; use the full path";
        } else if (!folder.starts_with('/')) {
            warning = "Not a full path (start with /)";
        } else if (!files.exists(folder, isFolder)) {
            warning = "Folder not found";
        } else if (!isFolder) {
            warning = "Not a folder";
        }
        if (!seen.insert(folder).second && !warning) warning = "Listed twice";
        if (warning) result[entry.id] = *warning;
    }
    return result;
}

}  // namespace quillfern::PathList
