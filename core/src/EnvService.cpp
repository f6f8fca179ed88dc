#include "quillfern/EnvService.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "quillfern/EnvAgent.hpp"
#include "quillfern/EnvCheck.hpp"
#include "quillfern/FileIO.hpp"
#include "quillfern/HostsApplier.hpp"
#include "quillfern/PathList.hpp"
#include "quillfern/ZprofileBlock.hpp"

namespace quillfern {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::system_clock;

namespace {

// ~/.zprofile belongs to the user, but it may now hold secret values: a new one is the owner's
// alone (an existing one keeps its bits).
constexpr mode_t userFileMode = 0600;
constexpr mode_t userFolderMode = 0755;
constexpr mode_t ownFolderMode = 0700;

[[noreturn]] void fail(int error, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

// Creates every missing folder of the path with exactly the given mode; existing ones stay as
// they are.
void createFolders(const fs::path& folder, mode_t mode) {
    if (folder.empty()) return;
    fs::path current;
    for (const auto& part : folder) {
        current /= part;
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, current);
            continue;
        }
        if (errno != ENOENT) fail(errno, current);
        if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) fail(errno, current);
        // mkdir applies the umask; the folder must carry exactly the mode asked for.
        ::chmod(current.c_str(), mode);
    }
}

// The file's bytes, or nothing when it does not exist. Any other failure is thrown: a file that
// is there but cannot be read must never be replaced as if it were absent.
std::optional<std::string> readIfPresent(const fs::path& path) {
    try {
        return readFile(path);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string lossyUtf8(std::string_view bytes) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        size_t good = 1;
        while (good < length && i + good < n) {
            const unsigned char next = p[i + good];
            const bool ok = good == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!ok) break;
            ++good;
        }
        if (good == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += replacement;
        }
        i += good;
    }
    return out;
}

std::string isoDate(Clock::time_point date) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd(day);
    const hh_mm_ss time(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Clock::time_point> parseIsoDate(const std::string& text) {
    using namespace std::chrono;
    // yyyy-MM-ddTHH:mm:ssZ exactly.
    static const char shape[] = "0000-00-00T00:00:00Z";
    if (text.size() != sizeof shape - 1) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t count) { return std::stoi(text.substr(at, count)); };
    const year_month_day ymd{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                             day(static_cast<unsigned>(number(8, 2)))};
    const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
    if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
    const auto since = sys_days(ymd).time_since_epoch() + hours(h) + minutes(m) + seconds(s);
    // The clock counts nanoseconds: a date it can't hold does not read (and must not overflow).
    constexpr auto limit = duration_cast<seconds>(Clock::duration::max());
    if (since >= limit || since <= -limit) return std::nullopt;
    return Clock::time_point(duration_cast<Clock::duration>(since));
}

std::string failure(const std::string& verb, const std::string& name, int status) {
    return "launchctl " + verb + " " + name + " failed (" + std::to_string(status) + ")";
}

}  // namespace

// ---- the record

std::string EnvApplyRecord::encoded() const {
    json object{{"appNames", appNames}, {"date", isoDate(date)}};
    if (previous) object["previous"] = toJson(*previous);
    try {
        return object.dump(2);
    } catch (const json::type_error& error) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), error.what());
    }
}

std::optional<EnvApplyRecord> EnvApplyRecord::decode(std::string_view bytes) {
    try {
        const json object = json::parse(bytes);
        if (!object.is_object()) return std::nullopt;
        EnvApplyRecord record;
        const json& date = object.at("date");
        if (!date.is_string()) return std::nullopt;
        auto parsed = parseIsoDate(date.get<std::string>());
        if (!parsed) return std::nullopt;
        record.date = *parsed;
        const json& names = object.at("appNames");
        if (!names.is_array()) return std::nullopt;
        for (const auto& name : names) {
            if (!name.is_string()) return std::nullopt;
            record.appNames.push_back(name.get<std::string>());
        }
        if (auto it = object.find("previous"); it != object.end() && !it->is_null()) {
            record.previous = envConfigFromJson(*it);
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- the service

EnvService::EnvService(QuillfernPaths paths, std::shared_ptr<CommandRunner> runner)
    : paths(std::move(paths)), runner(std::move(runner)) {}

fs::path EnvService::agentURL() const {
    return paths.launchAgents / std::string(EnvAgent::fileName);
}
fs::path EnvService::settingsFile() const {
    return paths.support / "environment.json";
}
fs::path EnvService::recordFile() const {
    return paths.support / "environment-last-apply.json";
}
fs::path EnvService::zprofileTarget() const {
    return resolveLinks(paths.zprofile);
}

BackupStore EnvService::backups(const std::string& kind) const {
    return BackupStore(paths.support / "Backups" / kind, kind, 50);
}

namespace {
// The copies may hold secret values: their folder is the owner's alone (the copies are 0600).
Backup saveCopy(const BackupStore& store, const std::string& text) {
    createFolders(store.folder, ownFolderMode);
    return store.save(text, Clock::now());
}
}  // namespace

void EnvService::write(const std::string& data, const fs::path& location, mode_t newFileMode,
                       mode_t newFolderMode) const {
    createFolders(location.parent_path(), newFolderMode);
    mode_t mode = newFileMode;
    struct stat st {};
    if (::stat(location.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    writeFileAtomically(location, data, mode);
}

std::optional<EnvConfig> EnvService::loadConfig() const {
    try {
        return EnvConfig::decode(readFile(settingsFile()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void EnvService::saveConfig(const EnvConfig& config) const {
    write(config.encoded(), settingsFile());
}

std::optional<EnvApplyRecord> EnvService::loadLastApply() const {
    try {
        return EnvApplyRecord::decode(readFile(recordFile()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> EnvService::blockLines() const {
    std::string text;
    try {
        // The same bytes an Apply would work on, also when they are not valid UTF-8.
        text = readFile(zprofileTarget());
    } catch (const std::exception&) {
    }
    return ZprofileBlock::lines(text);
}

std::optional<std::string> EnvService::appValue(const std::string& name) const {
    CommandResult result = runner->run(launchctl, {"getenv", name});
    if (result.status != 0) return std::nullopt;
    std::string value = std::move(result.output);
    if (value.ends_with('\n')) value.pop_back();
    if (value.empty()) return std::nullopt;
    return value;
}

EnvApplyResult EnvService::apply(const EnvConfig& config) const {
    // 1. Nothing is read or written while a variable rule fails, or while a PATH folder or an
    // application value could not be written back as it stands.
    const auto issues = EnvCheck::issues(config.variables);
    if (!issues.empty()) throw HostsApplyError(issues.front());
    if (config.managePath && config.pathForShells) {
        if (auto problem = PathList::lineBreakProblem(config.path)) throw HostsApplyError(*problem);
    }
    if (auto problem = EnvAgent::valueProblem(config.appVariables())) throw HostsApplyError(*problem);

    // 2, 3. What stood before, and what the previous Apply gave to applications.
    const std::optional<EnvConfig> old = loadConfig();
    std::vector<std::string> previousNames;
    if (auto record = loadLastApply()) {
        previousNames = record->appNames;
    } else if (old) {
        previousNames = old->appVariableNames();
    }

    EnvApplyResult result;

    // 4. The shell profile. A file that exists but cannot be read stops here, before anything is
    // written; one that is not valid UTF-8 is worked on as bytes and copied as it is.
    const fs::path target = zprofileTarget();
    const std::optional<std::string> current = readIfPresent(target);
    const std::string before = current.value_or("");
    const std::string next = ZprofileBlock::apply(config.zprofileLines(), before);
    if (next != before) {
        if (current) saveCopy(backups("zprofile"), *current);
        write(next, target, userFileMode, userFolderMode);
        result.zprofileChanged = true;
    }

    // 5. The login agent, compared byte for byte.
    const EnvPairs pairs = config.appVariables();
    std::optional<std::string> onDisk;
    try {
        onDisk = readFile(agentURL());
    } catch (const std::exception&) {
    }
    std::optional<std::string> wanted;
    if (!pairs.empty()) wanted = EnvAgent::plistData(pairs, launchctl);
    if (wanted != onDisk) {
        if (onDisk) saveCopy(backups("launchagent"), lossyUtf8(*onDisk));
        if (wanted) {
            write(*wanted, agentURL());
        } else {
            std::error_code ignored;
            fs::remove(agentURL(), ignored);
        }
        result.agentChanged = true;
    }

    // 6, 7. The running session; failures become problems and the Apply goes on.
    for (const auto& [name, value] : pairs) {
        const CommandResult run = runner->run(launchctl, {"setenv", name, value});
        if (run.status == 0) {
            result.setNow.push_back(name);
        } else {
            result.problems.push_back(failure("setenv", name, run.status));
        }
    }
    for (const auto& name : previousNames) {
        const bool stillSet =
            std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == name; });
        if (stillSet) continue;
        const CommandResult run = runner->run(launchctl, {"unsetenv", name});
        if (run.status == 0) {
            result.unsetNow.push_back(name);
        } else {
            result.problems.push_back(failure("unsetenv", name, run.status));
        }
    }

    // 8, 9. The settings, then the record that chains this Apply to the next one.
    write(config.encoded(), settingsFile());
    EnvApplyRecord record{Clock::now(), old, {}};
    for (const auto& pair : pairs) record.appNames.push_back(pair.first);
    write(record.encoded(), recordFile());
    return result;
}

EnvConfig EnvService::undoLastApply() const {
    const auto record = loadLastApply();
    if (!record) throw HostsApplyError("There's nothing to undo.");
    const EnvConfig target = record->previous.value_or(EnvConfig::initial());
    apply(target);
    std::error_code ignored;
    fs::remove(recordFile(), ignored);
    return target;
}

void EnvService::restoreZprofile(const Backup& backup) const {
    // The copy's bytes as saved: a copy of a file that was not valid UTF-8 restores too.
    const std::string text = readFile(backup.url);
    const fs::path target = zprofileTarget();
    if (auto current = readIfPresent(target)) saveCopy(backups("zprofile"), *current);
    write(text, target, userFileMode, userFolderMode);
}

}  // namespace quillfern

std::size_t std::hash<quillfern::EnvApplyRecord>::operator()(
    const quillfern::EnvApplyRecord& r) const noexcept {
    using quillfern::detail::hashCombine;
    std::size_t seed = std::hash<long long>{}(static_cast<long long>(r.date.time_since_epoch().count()));
    hashCombine(seed, r.previous ? std::hash<quillfern::EnvConfig>{}(*r.previous) : 0x5bd1e995);
    for (const auto& name : r.appNames) hashCombine(seed, std::hash<std::string>{}(name));
    return seed;
}
