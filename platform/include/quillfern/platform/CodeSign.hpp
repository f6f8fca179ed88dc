#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillfern::codesign {

// A signature record, written by the build beside each executable as "<executable>.signature":
//   identifier=<bundle identifier>
//   team-id=<developer-team identifier>
//   sha256=<64 lower-case hex digits of the executable's SHA-256>
// one key per line, each exactly once, in any order; nothing else.
struct SignatureRecord {
    std::string identifier;
    std::string teamID;
    std::string sha256;

    static std::optional<SignatureRecord> parse(std::string_view text);
    std::string render() const;
    friend bool operator==(const SignatureRecord&, const SignatureRecord&) = default;
};

// The clauses of a requirement string that this platform can check, joined by "and":
//   identifier "<id>"                          the record's identifier
//   anchor apple generic                       a record written by the build (always required)
//   certificate leaf[subject.OU] = "<team>"    the record's team id
struct Requirement {
    std::optional<std::string> identifier;
    std::optional<std::string> teamID;

    // Throws std::invalid_argument for any clause outside the list above.
    static Requirement parse(std::string_view text);
    bool isSatisfiedBy(const SignatureRecord& record) const;
};

std::filesystem::path recordPath(const std::filesystem::path& executable);

// No program of ours comes near this; a larger file is refused without being read, so a check
// can't be made to hash a huge (or sparse) file.
inline constexpr std::size_t maxExecutableSize = 256 * 1024 * 1024;

// When a check must give up; none: never.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Lower-case hex SHA-256 of everything readable from the descriptor (read from its start).
// Throws std::system_error when it can't be read, std::runtime_error when the deadline passes.
std::string sha256OfFile(int fd, Deadline deadline = std::nullopt);

// The record at the path when it can be trusted: a regular file itself (not a link to one), owned
// by root or by this process's effective user, writable by neither group nor others, in a folder
// with the same owner rule that neither group nor others may write, and well formed. Otherwise
// nothing.
std::optional<SignatureRecord> readTrustedRecord(const std::filesystem::path& path);

// Whether the file carries a trusted record that names its current content and satisfies the
// requirement. A file over maxExecutableSize is refused unread. A file's digest is computed once
// and reused while its device, inode, size, modification and status-change times stay the same
// (both checks below).
bool checkExecutable(const std::filesystem::path& executable, const Requirement& requirement,
                     Deadline deadline = std::nullopt);

// A connected process as the kernel reports it.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
};

// When the process started, in clock ticks since boot (/proc/<pid>/stat, field 22): with the pid,
// it names one process, since a pid that comes back belongs to a process started later. Nothing
// when the process is gone.
std::optional<unsigned long long> startTimeOf(pid_t pid);

// Whether the process lives in this process's user and pid namespaces. A process in a namespace
// of its own may hold privileges there (naming another process in the credentials it sends, for
// one), so only a peer of ours is taken at its word. A process this one may not inspect counts
// only when it runs as root.
bool sharesNamespaces(const Peer& peer);

// The path of the process's executable as the kernel names it, or nothing.
std::optional<std::filesystem::path> executableOf(pid_t pid);

// Whether the running process satisfies the requirement: its executable (through /proc) must still
// be the file at its path and carry a trusted record naming its content. A process whose
// executable this process may not inspect (another user's, without privileges) passes only when it
// runs as root: nothing a signature guards against is out of root's reach anyway.
// Past the deadline the peer is refused.
bool checkPeer(const Peer& peer, const Requirement& requirement, Deadline deadline = std::nullopt);

// Parses the requirement text and checks the peer; a requirement that can't be parsed refuses all.
bool checkPeer(const Peer& peer, std::string_view requirement, Deadline deadline = std::nullopt);

}  // namespace quillfern::codesign
