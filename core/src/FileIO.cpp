/*
 * Gives POSIX file helpers: reading a whole file, replacing a file atomically, making and cleaning
 * up locked temporaries, and following symbolic links. Failures are thrown as std::system_error
 * carrying errno and the path. Fd closes its descriptor on every exit path unless it has been
 * released. writeFileAtomically writes a hidden, uniquely named temporary beside the target, syncs
 * it, renames it over the target and then syncs the folder. removeAbandonedTemporary relies on a
 * writer holding an exclusive flock on its temporary, as createLockedTemporary takes one.
 */
#include "quillfern/FileIO.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "quillfern/Uuid.hpp"

namespace quillfern {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

// Owns a descriptor and cannot be copied. release hands the descriptor out so its close can be
// checked by the caller.
class Fd {
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

// write may take fewer bytes than asked, so the loop resumes at done. EINTR is retried and any
// other error throws.
void writeAll(int fd, const std::string& bytes, const std::filesystem::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string readFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, path);
    // Read straight into a string of the file's size: growing it chunk by chunk copies an 8 MiB
    // hosts file several times over. The size is only a hint (the file may change meanwhile).
    struct stat info {};
    // For a non-regular file such as a pipe, no size is known and the buffer starts at the
    // minimum.
    std::size_t expected =
        ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    std::string bytes;
    // The extra byte lets a file of exactly the expected size finish with a read that returns 0,
    // without first doubling the buffer. For example, a 100000-byte file gets 100001 bytes, and
    // the second read returns 0.
    bytes.resize(std::max<std::size_t>(expected + 1, 65536));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    bytes.resize(used);
    // Shrinking happens only when much of the buffer is unused. For example, stat gave 1000000
    // bytes but the file shrank to 10000 meanwhile: the capacity is over 2*10000+65536, so the
    // buffer is shrunk.
    if (bytes.capacity() > 2 * used + 65536) bytes.shrink_to_fit();
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The temporary sits in the target's own folder so the rename stays within one file system.
    // O_EXCL and O_NOFOLLOW refuse an existing file or link at that name.
    const auto temporary = folder / ("." + path.filename().string() + ".tmp-" + newUuid());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // Errors name the target path, not the temporary.
    if (fd.get() < 0) fail(errno, path);
    try {
        // open() applies the umask; the file must carry exactly the mode asked for.
        if (::fchmod(fd.get(), mode) != 0) fail(errno, path);
        writeAll(fd.get(), bytes, path);
        if (::fsync(fd.get()) != 0) fail(errno, path);
        // The descriptor is released first, so a failing close is reported and the destructor does
        // not close it a second time.
        if (::close(fd.release()) != 0) fail(errno, path);
        // rename replaces the target in one step, so readers see either the old bytes or the new
        // ones.
        if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, path);
    } catch (...) {
        ::unlink(temporary.c_str());
        // On any failure the temporary is removed and the target is left as it was.
        throw;
    }
    // Syncing the folder makes the rename itself durable. If the folder cannot be opened, that is
    // ignored.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// Returns the locked descriptor, which the caller owns, or -1 with errno set. After a failed
// flock, errno is saved and restored because unlink and close may change it.
int createLockedTemporary(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void removeAbandonedTemporary(const std::filesystem::path& path) {
    constexpr time_t settledSeconds = 60;
    // O_NONBLOCK keeps a FIFO at this name from blocking the open, and O_NOFOLLOW refuses a link.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a write is using it
    // Just created and not locked yet, or in use by a writer that doesn't lock: leave it.
    if (opened.st_mtime > ::time(nullptr) - settledSeconds) return;
    struct stat named {};
    // The name must still point to the very file that was opened and locked, with the same device
    // and inode. Otherwise a file put there since the open would be removed.
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    ::unlink(path.c_str());
}

// Makes the path absolute, then on each round canonicalises the parent and checks the last part. A
// link's target is resolved against that parent when it is relative. Any error returns the path
// reached so far, and after 40 hops the loop stops.
std::filesystem::path resolveLinks(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path current = fs::absolute(path, error);
    if (error) return path;
    for (int hops = 0; hops < 40; ++hops) {
        fs::path parent = fs::weakly_canonical(current.parent_path(), error);
        if (error) return current;
        current = parent / current.filename();
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error) return current;
        fs::path target = fs::read_symlink(current, error);
        if (error) return current;
        current = target.is_absolute() ? target : parent / target;
    }
    return current;  // a loop of links: reading it fails with ELOOP
}

}  // namespace quillfern
