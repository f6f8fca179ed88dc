#include "SessionEnvironment.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quillfern/FileIO.hpp"

namespace quillfern::launchctl {

namespace fs = std::filesystem;

namespace {

// Returned by run for every malformed command line; failures reported through SessionError use
// status 1 instead.
constexpr int usageStatus = 64;  // EX_USAGE

bool validName(const std::string& name) {
    // A name is refused only when it is empty or holds '=', so "A=B" and "" are rejected while
    // names with spaces or other punctuation pass.
    return !name.empty() && name.find('=') == std::string::npos;
}

void checkName(const std::string& name) {
    if (!validName(name)) throw SessionError("launchctl: invalid variable name: " + name);
}

// Every systemctl call is prefixed with --user, so it acts on the per-user manager and not the
// system one.
CommandResult runSystemctl(CommandRunner& runner, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runner.run(UserManagerEnvironment::systemctlPath, all);
}

[[noreturn]] void failed(const std::string& what, const CommandResult& result) {
    std::string message = "launchctl: " + what + " failed (" + std::to_string(result.status) + ")";
    if (!result.output.empty())
        message += ": " + result.output.substr(0, result.output.find_last_not_of('\n') + 1);
    throw SessionError(message);
}

// Reads a C-style escape at text[i] (just after the backslash) into out; returns the next index.
size_t unescapeOne(const std::string& text, size_t i, std::string& out) {
    // Returns a digit's value, or -1 for a non-hex character, which ends the digit loops below.
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const auto appendCodePoint = [&out](unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    // A backslash at the very end of the text is kept literally.
    if (i >= text.size()) {
        out += '\\';
        return i;
    }
    const char c = text[i];
    switch (c) {
        case 'a':
            out += '\a';
            return i + 1;
        case 'b':
            out += '\b';
            return i + 1;
        case 'f':
            out += '\f';
            return i + 1;
        case 'n':
            out += '\n';
            return i + 1;
        case 'r':
            out += '\r';
            return i + 1;
        case 't':
            out += '\t';
            return i + 1;
        case 'v':
            out += '\v';
            return i + 1;
        case 'e':
            out += '\x1B';
            return i + 1;
        case 'x': {
            int value = 0, n = 0;
            // Reads up to two hex digits, so \x41 yields 'A' and \x414 yields 'A' followed by '4'.
            for (; n < 2 && i + 1 + n < text.size() && hex(text[i + 1 + n]) >= 0; ++n)
                value = value * 16 + hex(text[i + 1 + n]);
            // With no hex digit the "\x" is kept literally and scanning resumes on the character
            // after the x.
            if (n == 0) {
                out += "\\x";
                return i + 1;
            }
            out += static_cast<char>(value);
            return i + 1 + n;
        }
        case 'u':
        case 'U': {
            const int width = c == 'u' ? 4 : 8;
            unsigned long value = 0;
            int n = 0;
            for (; n < width && i + 1 + n < text.size() && hex(text[i + 1 + n]) >= 0; ++n) {
                value = value * 16 + static_cast<unsigned long>(hex(text[i + 1 + n]));
            }
            if (n == 0) {
                out += '\\';
                out += c;
                return i + 1;
            }
            appendCodePoint(value);
            return i + 1 + n;
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = 0, n = 0;
                // Octal digits start at i itself, since the first digit is also the escape letter;
                // up to three are read, e.g. \303 gives the byte 0xC3.
                for (; n < 3 && i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '7'; ++n) {
                    value = value * 8 + (text[i + n] - '0');
                }
                out += static_cast<char>(value & 0xFF);
                return i + n;
            }
            out += c;  // \\ \' \" \? and anything else stand for themselves
            return i + 1;
    }
}

std::string unquote(const std::string& value) {
    // Handles $'...' quoting, where backslash escapes follow C rules through unescapeOne; "$''" is
    // the shortest accepted form and yields an empty value.
    if (value.size() >= 3 && value.compare(0, 2, "$'") == 0 && value.back() == '\'') {
        std::string out;
        const std::string inner = value.substr(2, value.size() - 3);
        for (size_t i = 0; i < inner.size();) {
            if (inner[i] == '\\') {
                i = unescapeOne(inner, i + 1, out);
            } else {
                out += inner[i++];
            }
        }
        return out;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        const std::string inner = value.substr(1, value.size() - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\' && i + 1 < inner.size() && std::strchr("\\\"$`", inner[i + 1])) ++i;
            out += inner[i];
        }
        return out;
    }
    // Single quotes are stripped with no escape processing; any other value is returned unchanged.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    return value;
}

// A folder that must belong to this user and be closed to everyone else.
void checkPrivateFolder(const fs::path& folder) {
    struct stat st {};
    // lstat does not follow a symlink, so a symlink in place of the folder fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &st) != 0) {
        throw SessionError("launchctl: " + folder.string() + ": " + std::strerror(errno));
    }
    // Any group or other permission bit (mask 077) fails the check, as does an owner other than
    // the running user.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        throw SessionError("launchctl: " + folder.string() + " isn't a private folder of this user");
    }
}

fs::path makePrivateFolder(const fs::path& folder) {
    // An existing folder is accepted only after it passes the same ownership and permission check
    // as a newly made one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SessionError("launchctl: " + folder.string() + ": " + std::strerror(errno));
    }
    checkPrivateFolder(folder);
    return folder;
}

// Serialises read-modify-write of the store between concurrent runs.
class StoreLock {
public:
    // O_NOFOLLOW refuses a symlink as the lock file; flock with LOCK_EX blocks until any other
    // holder releases it.
    explicit StoreLock(const fs::path& path)
        : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            throw SessionError("launchctl: " + path.string() + ": " + std::strerror(errno));
        }
    }
    // Closing the descriptor releases the lock, so it is held exactly for the lifetime of the
    // object.
    ~StoreLock() { ::close(fd); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd;
};

// The lock file uses this name with ".lock" appended, in the same folder.
const char* storeFileName = "launchctl-environment";

}  // namespace

std::map<std::string, std::string> UserManagerEnvironment::parseShowEnvironment(const std::string& output) {
    std::map<std::string, std::string> variables;
    size_t start = 0;
    // The last line is parsed even without a trailing newline; lines with no '=' or starting with
    // '=' are skipped.
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        // The split is at the first '=', so values may contain '='; a repeated name keeps its last
        // value.
        variables[line.substr(0, equals)] = unquote(line.substr(equals + 1));
    }
    return variables;
}

std::optional<std::string> UserManagerEnvironment::get(const std::string& name) {
    // Each call runs show-environment afresh; nothing is cached between calls.
    const CommandResult result = runSystemctl(*runner, {"show-environment"});
    if (!result.ok()) failed("show-environment", result);
    auto variables = parseShowEnvironment(result.output);
    if (auto it = variables.find(name); it != variables.end()) return it->second;
    return std::nullopt;
}

void UserManagerEnvironment::set(const std::string& name, const std::string& value) {
    checkName(name);
    // Name and value travel as one argument, so spaces in the value need no quoting.
    const CommandResult result = runSystemctl(*runner, {"set-environment", name + "=" + value});
    if (!result.ok()) failed("setenv " + name, result);
}

void UserManagerEnvironment::unset(const std::string& name) {
    checkName(name);
    const CommandResult result = runSystemctl(*runner, {"unset-environment", name});
    if (!result.ok()) failed("unsetenv " + name, result);
}

fs::path StoreEnvironment::defaultFolder() {
    fs::path runtime;
    // Only an absolute $XDG_RUNTIME_DIR is used, and it must already exist as a private folder of
    // this user.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        runtime = xdg;
        checkPrivateFolder(runtime);
    } else {
        const fs::path perUser = "/run/user/" + std::to_string(::getuid());
        struct stat st {};
        // An existing /run/user/<uid> of any type is checked and never created; the /tmp fallback
        // is created when needed.
        if (::lstat(perUser.c_str(), &st) == 0) {
            runtime = perUser;
            checkPrivateFolder(runtime);
        } else {
            runtime = makePrivateFolder("/tmp/quillfern-" + std::to_string(::getuid()));
        }
    }
    // The quillfern subfolder is created only after the runtime folder passed its check, so a
    // rejected runtime folder stays untouched.
    return makePrivateFolder(runtime / "quillfern");
}

std::map<std::string, std::string> StoreEnvironment::load() const {
    std::string bytes;
    try {
        bytes = readFile(folder / storeFileName);
    } catch (const std::system_error& error) {
        // A missing store file means no variables yet; any other read error becomes a
        // SessionError.
        if (error.code() == std::errc::no_such_file_or_directory) return {};
        throw SessionError(std::string("launchctl: ") + error.what());
    }
    // NAME NUL VALUE NUL, repeated: any value survives, whatever bytes it holds.
    std::map<std::string, std::string> variables;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t nameEnd = bytes.find('\0', at);
        // A trailing record without both terminating NULs is ignored, e.g. "A\0" "1\0" "B\0"
        // yields only A=1.
        if (nameEnd == std::string::npos) break;
        const size_t valueEnd = bytes.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos) break;
        variables[bytes.substr(at, nameEnd - at)] = bytes.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        at = valueEnd + 1;
    }
    return variables;
}

std::optional<std::string> StoreEnvironment::get(const std::string& name) {
    // Holds the same lock as set and unset, so a read waits for any running update.
    StoreLock lock(folder / (std::string(storeFileName) + ".lock"));
    auto variables = load();
    if (auto it = variables.find(name); it != variables.end()) return it->second;
    return std::nullopt;
}

namespace {

void save(const fs::path& file, const std::map<std::string, std::string>& variables) {
    std::string bytes;
    // An empty map writes an empty file, which load reads back as no variables.
    for (const auto& [name, value] : variables) {
        bytes += name;
        bytes += '\0';
        bytes += value;
        bytes += '\0';
    }
    try {
        writeFileAtomically(file, bytes, 0600);
    } catch (const std::system_error& error) {
        throw SessionError(std::string("launchctl: ") + error.what());
    }
}

}  // namespace

void StoreEnvironment::set(const std::string& name, const std::string& value) {
    checkName(name);
    // Lock, load, modify and save must happen in this order under one lock; otherwise two
    // concurrent runs could both load the old map and one variable would be lost.
    StoreLock lock(folder / (std::string(storeFileName) + ".lock"));
    auto variables = load();
    variables[name] = value;
    save(folder / storeFileName, variables);
}

void StoreEnvironment::unset(const std::string& name) {
    checkName(name);
    StoreLock lock(folder / (std::string(storeFileName) + ".lock"));
    auto variables = load();
    // When the name was absent nothing is written, so unsetting an unknown name never creates the
    // store file.
    if (variables.erase(name) == 0) return;
    save(folder / storeFileName, variables);
}

std::unique_ptr<SessionEnvironment> currentSessionEnvironment() {
    // A user manager listens on its private socket in the session's runtime folder.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        struct stat st {};
        const fs::path socket = fs::path(xdg) / "systemd" / "private";
        // stat follows symlinks here; only an actual socket selects the user manager, and
        // otherwise the store is used.
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return std::make_unique<UserManagerEnvironment>(std::make_shared<SystemRunner>());
        }
    }
    // defaultFolder may throw SessionError, which escapes this function to its caller.
    return std::make_unique<StoreEnvironment>(StoreEnvironment::defaultFolder());
}

int run(const std::vector<std::string>& arguments, SessionEnvironment& environment, std::ostream& out,
        std::ostream& err) {
    // With no arguments the command is empty, which leads to the general usage text below.
    const std::string command = arguments.empty() ? "" : arguments[0];
    const size_t operands = arguments.empty() ? 0 : arguments.size() - 1;
    try {
        // Operand counts must match exactly; any other count falls through to the usage text and
        // status 64.
        if (command == "setenv" && operands == 2) {
            environment.set(arguments[1], arguments[2]);
            return 0;
        }
        if (command == "unsetenv" && operands == 1) {
            environment.unset(arguments[1]);
            return 0;
        }
        if (command == "getenv" && operands == 1) {
            // A missing variable prints nothing and still returns 0.
            if (auto value = environment.get(arguments[1])) out << *value << '\n';
            return 0;
        }
    } catch (const SessionError& error) {
        err << error.what() << '\n';
        return 1;
    }
    if (command == "setenv") {
        err << "Usage: launchctl setenv <key> <value>\n";
    } else if (command == "unsetenv") {
        err << "Usage: launchctl unsetenv <key>\n";
    } else if (command == "getenv") {
        err << "Usage: launchctl getenv <key>\n";
    } else {
        // An empty command prints only the general usage; an unknown one is named first.
        if (!command.empty()) err << "Unrecognized subcommand: " << command << '\n';
        err << "Usage: launchctl <subcommand> ...\n"
               "Subcommands:\n"
               "\tsetenv <key> <value>\tSets an environment variable of the login session.\n"
               "\tunsetenv <key>\t\tRemoves an environment variable of the login session.\n"
               "\tgetenv <key>\t\tPrints the value of an environment variable of the login session.\n";
    }
    return usageStatus;
}

}  // namespace quillfern::launchctl
