#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace quillfern {

// The whole file's bytes; throws std::system_error with the system's text when it can't be read.
std::string readFile(const std::filesystem::path& path);

// Writes the whole file atomically: a temporary file beside the target (created exclusively,
// never following a link), flushed to disk, renamed over the target, and the folder synced, so a
// crash leaves either the old or the new file. Throws std::system_error on failure and leaves no
// temporary file behind.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644);

// The path with every symbolic link resolved, also a final link whose target does not exist yet
// (writing there then creates the target and keeps the link). Never throws.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

}  // namespace quillfern
