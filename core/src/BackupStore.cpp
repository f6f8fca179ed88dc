#include "quillfern/BackupStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "quillfern/FileIO.hpp"
#include "quillfern/Utf8.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr size_t stampLength = 17;  // "yyyy-MM-dd HHmmss"

// Copies may hold private shell settings: only the owner reads them.
constexpr mode_t copyMode = 0600;

constexpr const char* stagedMarker = ".staged-";

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads `count` ASCII digits at `at`, or -1.
int digits(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// True when the UTF-8 text has a user-perceived character boundary at byte `offset`, so that the
// bytes before it are whole characters (a combining mark after them would join the last one).
bool isCharacterBoundary(const std::string& text, size_t offset) {
    if (offset >= text.size() || static_cast<unsigned char>(text[offset]) < 0x80) return true;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    bool boundary = false;
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
        boundary = U_SUCCESS(status) && ubrk_isBoundary(breaks, static_cast<int32_t>(offset));
    }
    ubrk_close(breaks);
    utext_close(utext);
    return boundary;
}

bool isUuidAt(std::string_view text, size_t at) {
    constexpr size_t uuidLength = 36;
    if (text.size() < at + uuidLength) return false;
    const std::string_view id = text.substr(at, uuidLength);
    return canonicalUuid(id) == id;
}

// Whether the name is exactly a stamp followed by the rest, from `at` on.
bool isStampAt(const std::string& name, size_t at) {
    return name.size() >= at + stampLength &&
           BackupStore::parseStamp(name.substr(at, stampLength)).has_value();
}

}  // namespace

bool BackupStore::isCopyName(const std::string& name) const {
    // kind + " " + stamp + ".txt", or with " " + n (2 or more) before ".txt" after a clash.
    const std::string prefix = kind + " ";
    if (name.compare(0, prefix.size(), prefix) != 0 || !isStampAt(name, prefix.size())) return false;
    std::string_view rest = std::string_view(name).substr(prefix.size() + stampLength);
    if (rest == ".txt") return true;
    if (rest.size() < 6 || rest[0] != ' ' || rest.substr(rest.size() - 4) != ".txt") return false;
    const std::string_view counter = rest.substr(1, rest.size() - 5);
    if (counter.size() > 9 || counter[0] == '0') return false;
    for (char c : counter) {
        if (c < '0' || c > '9') return false;
    }
    return counter != "1";
}

bool BackupStore::isStagedName(const std::string& name) const {
    // "." + kind + " " + stamp + ".staged-" + UUID; from earlier versions the same name with "."
    // before it and ".tmp-" + UUID after it.
    constexpr std::string_view tmpMarker = ".tmp-";
    const std::string_view marker = stagedMarker;
    const bool older = name.compare(0, 2, "..") == 0;
    const std::string prefix = (older ? ".." : ".") + kind + " ";
    if (name.compare(0, prefix.size(), prefix) != 0 || !isStampAt(name, prefix.size())) return false;
    size_t at = prefix.size() + stampLength;
    if (name.compare(at, marker.size(), marker) != 0 || !isUuidAt(name, at + marker.size())) return false;
    at += marker.size() + 36;
    if (!older) return at == name.size();
    return name.compare(at, tmpMarker.size(), tmpMarker) == 0 && isUuidAt(name, at + tmpMarker.size()) &&
           at + tmpMarker.size() + 36 == name.size();
}

std::string BackupStore::stamp(Clock::time_point date) {
    const std::time_t seconds = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    // The zone may change while the process runs; localtime_r alone would not notice.
    ::tzset();
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &local);
    return text;
}

std::optional<Clock::time_point> BackupStore::parseStamp(const std::string& text) {
    if (text.size() != stampLength || text[4] != '-' || text[7] != '-' || text[10] != ' ')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 13, 2), second = digits(text, 15, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    ::tzset();
    // The clock counts nanoseconds: a year it can't hold is no date of ours (and must not overflow).
    const auto seconds = static_cast<long long>(std::mktime(&local));
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    if (seconds >= limit || seconds <= -limit) return std::nullopt;
    return Clock::from_time_t(static_cast<std::time_t>(seconds));
}

Backup BackupStore::save(const std::string& text, Clock::time_point date) const {
    // The folder is its owner's alone: even the names of the copies tell when the file changed.
    std::error_code error;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    if (error) throw std::system_error(error, folder.string());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder.string());

    const std::string base = kind + " " + stamp(date);
    // Written whole under a private name, then published with link(), which never replaces a
    // file: two saves in the same second (the helper serves connections at once) keep both copies.
    // The staged file stays locked until then, so pruning never takes it for a leftover.
    const fs::path staged = folder / ("." + base + stagedMarker + newUuid());
    const int fd = createLockedTemporary(staged, copyMode);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), folder.string());
    auto fail = [&](int error, const fs::path& path) {
        ::unlink(staged.c_str());
        ::close(fd);
        throw std::system_error(error, std::generic_category(), path.string());
    };
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) fail(errno, staged);
        if (n > 0) done += static_cast<size_t>(n);
    }
    // open() applies the umask.
    if (::fchmod(fd, copyMode) != 0 || ::fsync(fd) != 0) fail(errno, staged);
    fs::path candidate = folder / (base + ".txt");
    for (int n = 2; ::link(staged.c_str(), candidate.c_str()) != 0; ++n) {
        if (errno != EEXIST) fail(errno, candidate);
        candidate = folder / (base + " " + std::to_string(n) + ".txt");
    }
    ::unlink(staged.c_str());
    ::close(fd);
    syncFolder(folder);
    prune();
    return Backup(candidate, date);
}

void BackupStore::removeLeftovers() const {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (isStagedName(it->path().filename().string())) removeAbandonedTemporary(it->path());
    }
}

void BackupStore::prune() const {
    removeLeftovers();
    // Only what save() wrote counts and goes: a file of the user's that merely looks like a copy
    // (listed all the same) is never deleted.
    std::vector<Backup> own;
    for (auto& backup : list()) {
        if (isCopyName(backup.name())) own.push_back(std::move(backup));
    }
    const size_t survivors = static_cast<size_t>(std::max(keep, 0L));
    for (size_t i = survivors; i < own.size(); ++i) {
        std::error_code ignored;
        fs::remove(own[i].url, ignored);
    }
}

std::vector<Backup> BackupStore::list() const {
    std::vector<Backup> result;
    const std::string prefix = kind + " ";
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& url = it->path();
        const std::string stem = url.stem().string();
        if (stem.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = stem.substr(prefix.size());
        if (rest.size() < stampLength || !isCharacterBoundary(rest, stampLength)) continue;
        if (auto date = parseStamp(rest.substr(0, stampLength))) result.emplace_back(url, *date);
    }
    std::sort(result.begin(), result.end(), [](const Backup& a, const Backup& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.name() > b.name();
    });
    return result;
}

std::string BackupStore::read(const Backup& backup) const {
    std::string bytes = readFile(backup.url);
    if (!isValidUtf8(bytes)) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), backup.url.string());
    }
    return bytes;
}

}  // namespace quillfern
