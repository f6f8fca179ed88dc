/*
 * Checks that an executable, named by path or as the running image of a connected process, has a
 * signature record beside it that meets a requirement and whose SHA-256 matches the file's bytes.
 * Requirement::parse reads a small clause language into optional identifier and team-ID fields,
 * and SignatureRecord::parse reads the three-line record. checkExecutable and checkPeer open the
 * file first and then confirm that the path still names it. They read the record only from a
 * folder and file owned by root or this user and not writable by group or others, and compare
 * digests last. Digests are kept process-wide under a mutex, keyed by the file's stamp, and the
 * /proc helpers below read a process's start time, namespaces and executable path.
 */
#include "quillfern/platform/CodeSign.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <compare>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace quillfern::codesign {

namespace {

// A record larger than this is refused before any byte is read.
constexpr std::size_t maxRecordSize = 4096;

// Closes a descriptor on every way out.
struct FileDescriptor {
    // -1 means nothing to close; copying is deleted so each descriptor is closed once.
    int fd = -1;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

// The empty string passes, so callers check the length themselves, as SignatureRecord::parse does
// with its 64.
bool isLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Rejects space and every control byte (all below 0x21), DEL and the double quote; bytes from 0x80
// up pass because of the unsigned cast.
bool isPlainValue(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F || c == '"') return false;
    }
    return true;
}

// Splits on white space; a double-quoted run is one token (quotes kept, no escapes).
std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '"') {
            auto close = text.find('"', i + 1);
            if (close == std::string_view::npos)
                throw std::invalid_argument("unterminated string in requirement");
            tokens.emplace_back(text.substr(i, close - i + 1));
            i = close + 1;
        } else if (c == '=') {
            tokens.emplace_back("=");
            ++i;
        } else {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
                   text[end] != '\r' && text[end] != '"' && text[end] != '=') {
                ++end;
            }
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// A quoted token may hold spaces after tokenize, but the plain-value check then rejects it, and ""
// fails as empty.
std::string unquote(const std::string& token) {
    std::string_view value = token;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (!isPlainValue(value)) throw std::invalid_argument("bad value in requirement");
    return std::string(value);
}

}  // namespace

// Empty lines, including the one after a trailing newline, are skipped. Each line is split at its
// first "=", so a value may itself contain "=". A line without "=" or a repeated key rejects the
// whole text.
std::optional<SignatureRecord> SignatureRecord::parse(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty()) continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string key(line.substr(0, equals));
        std::string_view value = line.substr(equals + 1);
        if (!isPlainValue(value) || fields.count(key) != 0) return std::nullopt;
        fields.emplace(std::move(key), value);
    }
    // Exactly three keys, all of them required, so no unknown key can slip in.
    if (fields.size() != 3 || !fields.count("identifier") || !fields.count("team-id") ||
        !fields.count("sha256")) {
        return std::nullopt;
    }
    SignatureRecord record{fields["identifier"], fields["team-id"], fields["sha256"]};
    // 64 lowercase hex characters is how sha256OfFile prints a 32-byte digest, so the two strings
    // can be compared directly.
    if (record.sha256.size() != 64 || !isLowerHex(record.sha256)) return std::nullopt;
    return record;
}

// Gives the layout parse accepts, so parse(render()) yields the record again when every field is a
// plain value.
std::string SignatureRecord::render() const {
    return "identifier=" + identifier + "\nteam-id=" + teamID + "\nsha256=" + sha256 + "\n";
}

// Clauses must alternate with "and", and an empty text or a trailing "and" throws. For example,
// identifier "a.b" and certificate leaf[subject.OU] = "T1" gives identifier a.b and teamID T1. A
// repeated clause overwrites the earlier value.
Requirement Requirement::parse(std::string_view text) {
    auto tokens = tokenize(text);
    Requirement requirement;
    std::size_t i = 0;
    auto at = [&](std::size_t k, std::string_view word) {
        return i + k < tokens.size() && tokens[i + k] == word;
    };
    bool expectClause = true;
    while (i < tokens.size()) {
        if (!expectClause) {
            if (!at(0, "and")) throw std::invalid_argument("requirement clauses must be joined by and");
            ++i;
            expectClause = true;
            continue;
        }
        // A lone trailing "identifier" fails the size test and falls through to the
        // unsupported-clause error. The "=" after it is optional, so the value sits at offset 2
        // when it is present and at offset 1 otherwise.
        if (at(0, "identifier") && i + 1 < tokens.size()) {
            std::size_t value = at(1, "=") ? 2 : 1;
            if (i + value >= tokens.size()) throw std::invalid_argument("identifier without a value");
            requirement.identifier = unquote(tokens[i + value]);
            i += value + 1;
        } else if (at(0, "anchor") && at(1, "apple") && at(2, "generic")) {
            // Accepted but sets nothing: only the identifier and the team ID are ever compared.
            i += 3;
        } else if (at(0, "certificate") && at(1, "leaf[subject.OU]") && at(2, "=") && i + 3 < tokens.size()) {
            requirement.teamID = unquote(tokens[i + 3]);
            i += 4;
        } else {
            throw std::invalid_argument("unsupported requirement clause");
        }
        expectClause = false;
    }
    if (expectClause) throw std::invalid_argument("empty or unfinished requirement");
    return requirement;
}

// An unset field matches any record, so a requirement that is only "anchor apple generic" accepts
// every record.
bool Requirement::isSatisfiedBy(const SignatureRecord& record) const {
    if (identifier && *identifier != record.identifier) return false;
    if (teamID && *teamID != record.teamID) return false;
    return true;
}

// /usr/bin/x gives /usr/bin/x.signature.
std::filesystem::path recordPath(const std::filesystem::path& executable) {
    return executable.string() + ".signature";
}

// pread at explicit offsets leaves the descriptor's file position unused. The deadline is checked
// only after a chunk that returned data, so an empty file never times out. Any exception from here
// reaches the caller.
std::string sha256OfFile(int fd, Deadline deadline) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::vector<unsigned char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        if (n == 0) break;
        if (deadline && std::chrono::steady_clock::now() > *deadline)
            throw std::runtime_error("the digest took too long");
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xF]);
    }
    return text;
}

// The file is opened relative to the folder's descriptor, so the folder that was checked is the
// one read from, even if the path is changed in the meantime.
std::optional<SignatureRecord> readTrustedRecord(const std::filesystem::path& path) {
    auto trustedOwner = [](const struct stat& info) {
        return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    // Whoever may write the folder could put a link or another record there in place of this one.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    FileDescriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (directory.fd < 0 || fstat(directory.fd, &info) != 0 || !trustedOwner(info)) return std::nullopt;

    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps a FIFO from blocking
    // the open; S_ISREG then refuses it.
    FileDescriptor file(openat(directory.fd, path.filename().c_str(),
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (file.fd < 0) return std::nullopt;
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || !trustedOwner(info)) return std::nullopt;
    if (info.st_size <= 0 || static_cast<std::size_t>(info.st_size) > maxRecordSize) return std::nullopt;

    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A file that shrank after fstat ends in a zero read and is refused; a file that grew is
        // read only up to the size fstat gave.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return SignatureRecord::parse(text);
}

namespace {

// Hashing a large executable on every connection costs a good part of a second, so a digest is
// reused while the file provably hasn't changed: same device, inode, size, modification and
// status-change times. Any write or rename moves the status-change time, and nobody but the
// clock's owner can set it back (the modification time, by contrast, is the file owner's to set).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::time_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    std::time_t changedSeconds = 0;
    long changedNanoseconds = 0;
    auto operator<=>(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// Time stamps move in coarse ticks, so a write in the same tick as the last change could leave
// the stamp as it was: only a file last changed at least this long before hashing began is kept.
constexpr std::time_t settledSeconds = 1;
constexpr std::size_t keptDigestLimit = 64;

std::mutex keptDigestLock;
std::map<FileStamp, std::string>& keptDigests() {
    static std::map<FileStamp, std::string> digests;
    return digests;
}

std::string digestOf(int fd, Deadline deadline) {
    const std::optional<FileStamp> before = stampOf(fd);
    // No stamp (fstat failed or not a regular file): the file is hashed every time and nothing is
    // kept.
    if (!before) return sha256OfFile(fd, deadline);
    {
        std::lock_guard guard(keptDigestLock);
        if (auto kept = keptDigests().find(*before); kept != keptDigests().end()) return kept->second;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string digest = sha256OfFile(fd, deadline);

    const bool settled = std::pair(before->changedSeconds, before->changedNanoseconds) <
                         std::pair(now.tv_sec - settledSeconds, now.tv_nsec);
    // The stamp is taken again after hashing; any change during the read keeps the digest out of
    // the map.
    if (settled && stampOf(fd) == before) {
        std::lock_guard guard(keptDigestLock);
        // At the limit the whole map is emptied rather than trimmed one entry at a time.
        if (keptDigests().size() >= keptDigestLimit) keptDigests().clear();
        keptDigests().emplace(*before, digest);
    }
    return digest;
}

// The record check on an open executable known to be the file at the path.
bool checkOpenExecutable(int fd, const std::filesystem::path& executable, const Requirement& requirement,
                         Deadline deadline) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > maxExecutableSize) {
        return false;
    }
    // The record is checked before hashing, so a missing or non-matching record costs no digest.
    auto record = readTrustedRecord(recordPath(executable));
    if (!record || !requirement.isSatisfiedBy(*record)) return false;
    try {
        return digestOf(fd, deadline) == record->sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// stat follows links on the path; the check passes only for the same device and inode, and only
// for a regular file.
bool sameFile(int fd, const std::filesystem::path& path) {
    struct stat opened {
    }, named{};
    if (fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && S_ISREG(opened.st_mode);
}

}  // namespace

bool checkExecutable(const std::filesystem::path& executable, const Requirement& requirement,
                     Deadline deadline) {
    // Open first, then compare with the path, so the checked bytes belong to the file the path
    // names right now.
    FileDescriptor file(open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0 || !sameFile(file.fd, executable)) return false;
    return checkOpenExecutable(file.fd, executable, requirement, deadline);
}

bool checkPeer(const Peer& peer, const Requirement& requirement, Deadline deadline) {
    if (peer.pid <= 0) return false;
    const std::string link = "/proc/" + std::to_string(peer.pid) + "/exe";

    std::vector<char> target(4096);
    ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0) {
        // The kernel hides another user's process from us; only root is trusted unseen.
        return (errno == EACCES || errno == EPERM) && peer.uid == 0;
    }
    // A length that fills the buffer may be a truncated path, so it is refused.
    if (static_cast<std::size_t>(length) >= target.size()) return false;
    std::filesystem::path executable(std::string(target.data(), static_cast<std::size_t>(length)));

    // Open the running image itself, then make sure the path still names that same file, so the
    // record beside the path speaks for what runs.
    FileDescriptor file(open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) return (errno == EACCES || errno == EPERM) && peer.uid == 0;
    if (!sameFile(file.fd, executable)) return false;
    return checkOpenExecutable(file.fd, executable, requirement, deadline);
}

// Returns field 22 of /proc/<pid>/stat, the start time in clock ticks since boot, read in one read
// of at most 1023 bytes.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) return std::nullopt;
    char buffer[1024];
    ssize_t length;
    while ((length = read(file.fd, buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {
    }
    if (length <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(length));
    // The command name (field 2) may hold spaces and parentheses: fields are counted after its end.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    text.remove_prefix(close + 1);
    // The text after ")" starts with a space, so each pass drops one field; after the pass for
    // field 21 the text begins at field 22.
    for (int field = 2; field < 22; ++field) {
        const auto space = text.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        text.remove_prefix(space + 1);
    }
    text = text.substr(0, text.find(' '));
    // At most 20 characters, all of them digits, or nothing is returned.
    if (text.empty() || text.size() > 20) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

namespace {

struct NamespaceStamp {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const NamespaceStamp&) const = default;
};

std::optional<NamespaceStamp> namespaceOf(const std::string& process, const char* kind, int& error) {
    struct stat info {};
    if (stat(("/proc/" + process + "/ns/" + kind).c_str(), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    return NamespaceStamp{info.st_dev, info.st_ino};
}

}  // namespace

bool sharesNamespaces(const Peer& peer) {
    if (peer.pid <= 0) return false;
    // The process's own namespaces are read once, on the first call; if they could not be read
    // then, every later call returns false.
    static const auto own = [] {
        int ignored = 0;
        return std::pair(namespaceOf("self", "user", ignored), namespaceOf("self", "pid", ignored));
    }();
    if (!own.first || !own.second) return false;
    const std::string process = std::to_string(peer.pid);
    int error = 0;
    const auto user = namespaceOf(process, "user", error);
    const auto pids = user ? namespaceOf(process, "pid", error) : std::nullopt;
    // A peer whose namespace links this process may not read passes only when it is root, as in
    // checkPeer.
    if (!user || !pids) return (error == EACCES || error == EPERM) && peer.uid == 0;
    // Two namespaces are the same when their /proc/<pid>/ns entries have the same device and
    // inode.
    return *user == *own.first && *pids == *own.second;
}

// Gives only the path of the running image; unlike checkPeer it opens nothing and checks no file.
std::optional<std::filesystem::path> executableOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::vector<char> target(4096);
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

// A requirement text that doesn't parse refuses every peer instead of throwing.
bool checkPeer(const Peer& peer, std::string_view requirement, Deadline deadline) {
    try {
        return checkPeer(peer, Requirement::parse(requirement), deadline);
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace quillfern::codesign
