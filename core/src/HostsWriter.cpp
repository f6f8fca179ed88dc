#include "quillfern/HostsWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "quillfern/FileIO.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/Utf8.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

namespace fs = std::filesystem;

namespace {

std::string describe(const std::exception& error) {
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return error.what();
}

std::optional<std::string> readText(const fs::path& path) {
    try {
        std::string bytes = readFile(path);
        if (isValidUtf8(bytes)) return bytes;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

constexpr std::string_view temporaryPrefix = ".hosts.quillfern-";

// Writes the whole text to a new file, created exclusively so that nothing planted at the name
// (a file or a link) is ever followed, with its final mode and, for root, root's ownership, and
// flushed to disk so that the rename can only ever expose a complete file. The file stays locked
// while it is open, so the clean-up of abandoned temporaries leaves it alone. Returns the open
// descriptor, or -1 and the errno in error; a file it created and could not finish is removed.
int writeTemporary(const fs::path& temporary, const std::string& text, int& error) {
    const int fd = createLockedTemporary(temporary, 0644);
    if (fd < 0) {
        error = errno;
        return -1;  // nothing of ours to remove
    }
    error = 0;
    for (size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // open() applies the umask; the file must be exactly rw-r--r--.
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    if (error == 0 && ::getuid() == 0 && ::fchown(fd, 0, 0) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0) return fd;
    ::unlink(temporary.c_str());
    ::close(fd);
    return -1;
}

// Whether the path is, or runs through, a loop of symbolic links.
bool isLinkLoop(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ELOOP;
    return S_ISLNK(info.st_mode);  // still a link after every link was followed: a loop
}

bool isTemporaryName(const std::string& name) {
    return name.size() == temporaryPrefix.size() + 36 &&
           name.compare(0, temporaryPrefix.size(), temporaryPrefix) == 0 &&
           canonicalUuid(std::string_view(name).substr(temporaryPrefix.size())) ==
               std::string_view(name).substr(temporaryPrefix.size());
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void removeStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (isTemporaryName(it->path().filename().string())) removeAbandonedTemporary(it->path());
    }
}

}  // namespace

HostsWriter::HostsWriter()
    : HostsWriter("/etc/hosts", daemonBackupsFolder, std::make_shared<SystemRunner>()) {}

HostsWriter::HostsWriter(fs::path hostsFile, fs::path backupsFolder, std::shared_ptr<CommandRunner> runner)
    : hostsFile(std::move(hostsFile)),
      backups(std::move(backupsFolder), "hosts", 50),
      runner(std::move(runner)) {}

std::optional<std::string> HostsWriter::write(const std::string& text) const {
    if (auto problem = HostsCheck::writeProblem(text, HostsCheck::writeLimit)) return problem;

    const std::string shownPath = hostsFile.string();
    const auto couldNotWrite = [&](const std::string& description) {
        return "Couldn't write " + shownPath + ": " + description;
    };

    // Replace the file a link points to, never the link (also a link whose file is missing); the
    // temporary file then lies on the target's own file system, so the rename is one atomic step.
    const fs::path target = resolveLinks(hostsFile);
    // A loop would otherwise be replaced by a regular file, and the write look like a success.
    if (isLinkLoop(target)) return couldNotWrite(std::strerror(ELOOP));

    const std::optional<std::string> current = readText(target);
    if (current == text) return DNSFlush::run(*runner);

    if (current) {
        try {
            backups.save(*current, std::chrono::system_clock::now());
        } catch (const std::exception& error) {
            return couldNotWrite(describe(error));
        }
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path temporary = folder / (std::string(temporaryPrefix) + newUuid());
    int error = 0;
    const int fd = writeTemporary(temporary, text, error);
    if (fd < 0) return couldNotWrite(std::strerror(error));

    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        ::close(fd);
        return "Couldn't replace " + shownPath + ": " + reason;
    }
    ::close(fd);
    // Make the rename itself durable, so a power loss can't bring the old name back empty.
    syncFolder(folder);

    auto flushed = DNSFlush::run(*runner);
    // Temporaries of writes that were cut off go now, not only at the next start.
    removeStaleTemporaries(folder);
    return flushed;
}

void HostsWriter::removeLeftovers() const {
    const fs::path target = resolveLinks(hostsFile);
    removeStaleTemporaries(target.has_parent_path() ? target.parent_path() : fs::path("."));
    backups.removeLeftovers();
}

}  // namespace quillfern
