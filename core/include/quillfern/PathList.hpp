#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfern/EnvConfig.hpp"

namespace quillfern {

// The PATH folder list: its renderings, parsing and warnings. Warnings never block an Apply.
namespace PathList {

// What applications started by launchd get; stands in for the existing-PATH entry for them.
inline constexpr std::string_view launchdDefault = "/usr/bin:/bin:/usr/sbin:/sbin";

// Answers whether something exists at a path and whether it is a folder, following links.
class FileLookup {
public:
    virtual ~FileLookup() = default;
    virtual bool exists(const std::string& path, bool& isFolder) const = 0;
};
// The real file system.
const FileLookup& systemFiles();

// The enabled folders joined with ":", the existing-PATH entry replaced by tail.
std::string value(const std::vector<PathEntry>& entries, std::string_view tail);
// The shell's "export PATH=..." line, or nothing when no enabled entry has a folder.
std::optional<std::string> zprofileLine(const std::vector<PathEntry>& entries);
// Why the shell line cannot carry these entries, or nothing: an enabled folder with a line feed
// would split the ~/.zprofile block.
std::optional<std::string> lineBreakProblem(const std::vector<PathEntry>& entries);
// A PATH text as new entries, empty pieces dropped.
std::vector<PathEntry> parse(std::string_view text);
// "~" and "~/..." under home; anything else unchanged.
std::string expandTilde(std::string_view path, std::string_view home);
// Entry id -> its one warning; entries without a warning have no key.
std::map<std::string, std::string> issues(const std::vector<PathEntry>& entries,
                                          const FileLookup& files = systemFiles());

}  // namespace PathList

}  // namespace quillfern
