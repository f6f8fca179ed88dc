#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>

namespace quillfern {

// The whole file's bytes; throws std::system_error with the system's text when it can't be read.
std::string readFile(const std::filesystem::path& path);

// Writes the whole file atomically: a temporary file beside the target (created exclusively,
// never following a link), flushed to disk, renamed over the target, and the folder synced, so a
// crash leaves either the old or the new file. Throws std::system_error on failure and leaves no
// temporary file behind.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644);

// Temporary files of a write in progress are locked (flock) by that write from just after they are
// created until they are renamed or linked into place. Returns the descriptor of a new file created
// exclusively at the path (never following a link), already locked, or -1 with errno set.
int createLockedTemporary(const std::filesystem::path& path, mode_t mode);

// Removes the file left at the path by a write that was interrupted: only a regular file that no
// write holds locked and that has not changed for a minute (a write locks its file just after
// creating it). Never throws; anything else is left alone.
void removeAbandonedTemporary(const std::filesystem::path& path);

// The path with every symbolic link resolved, also a final link whose target does not exist yet
// (writing there then creates the target and keeps the link). Never throws.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

}  // namespace quillfern
