/*
 * The AppModel's environment operations: editing variables and PATH folders in _envConfig through
 * changeEnvConfig, applying or undoing through envService(), restoring ~/.zprofile backups,
 * importing the login shell's PATH, and showing file previews and the backups folder. Apply, undo
 * and restore catch std::exception and turn it into an error notice, then refresh the backups list
 * whether or not they succeeded. Saving a variable matches by id, so a new variable is appended
 * and an existing one replaced. The editor closes after saving.
 */
#include <algorithm>
#include <exception>
#include <set>
#include <string_view>

#include "AppModel.hpp"
#include "DateText.hpp"
#include "quillfern/FileIO.hpp"
#include "quillfern/PathList.hpp"
#include "quillfern/Text.hpp"
#include "quillfern/Utf8.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

namespace {

QString describe(const std::exception& error) {
    // The exception text is read as UTF-8.
    return QString::fromUtf8(error.what());
}

EnvVariable freshVariable() {
    // A new variable with a fresh id. variableBinding's getter also returns one when its variable
    // has been deleted.
    return EnvVariable{newUuid(), "", "", true, true, true, false, ""};
}

template <class Variables>
auto findVariable(Variables& variables, const std::string& id) {
    return std::find_if(variables.begin(), variables.end(), [&](const EnvVariable& v) { return v.id == id; });
}

// A separator goes only between parts, so {"a", "b"} with ", " gives "a, b". Leading empty parts
// add no separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// The notice of a successful Apply: what changed, then any launchctl problems.
Notice applyNotice(const EnvApplyResult& result) {
    std::vector<std::string> parts;
    if (result.zprofileChanged) parts.emplace_back("updated ~/.zprofile (new Terminal windows get it)");
    if (result.agentChanged) parts.emplace_back("updated the login agent");
    if (!result.setNow.empty()) {
        parts.push_back("set " + std::to_string(result.setNow.size()) +
                        " for apps now (reopen an app to see it)");
    }
    if (!result.unsetNow.empty()) parts.push_back("unset " + joined(result.unsetNow, ", "));

    // With only two variables set, the message reads "Applied: set 2 for apps now (reopen an app
    // to see it)." Any problems are appended and turn the whole notice into an error.
    std::string message =
        parts.empty() ? "Nothing needed changing." : "Applied: " + joined(parts, "; ") + ".";
    if (result.problems.empty()) return Notice::success(QString::fromStdString(message));
    message += " " + joined(result.problems, "; ");
    return Notice::error(QString::fromStdString(message));
}

// The login shell prints its PATH between these two control characters, so whatever its startup
// files print (the runner merges stderr into the output) never becomes a folder.
constexpr char pathStart = '\x02';
constexpr char pathEnd = '\x03';
// printf writes octal \002 and \003, the same bytes as pathStart and pathEnd.
const std::string printPathCommand = R"(printf '\002%s\003' "$PATH")";

// The text between the last start mark and the end mark after it.
std::optional<std::string> markedPath(const std::string& output) {
    // The last start mark is used, so earlier output that holds a stray \x02 is skipped.
    // "hi\x02/usr/bin:/bin\x03" gives "/usr/bin:/bin".
    const size_t start = output.rfind(pathStart);
    if (start == std::string::npos) return std::nullopt;
    const size_t end = output.find(pathEnd, start + 1);
    if (end == std::string::npos) return std::nullopt;
    return output.substr(start + 1, end - start - 1);
}

}  // namespace

void AppModel::newVariable() {
    setVariableEditor(VariableEditRequest{freshVariable(), true});
}

void AppModel::editVariable(const std::string& variableID) {
    const auto it = findVariable(_envConfig.variables, variableID);
    // When the id is unknown, the editor is not opened.
    if (it == _envConfig.variables.end()) return;
    setVariableEditor(VariableEditRequest{*it, false});
}

void AppModel::saveVariable(const EnvVariable& variable) {
    changeEnvConfig([&](EnvConfig& config) {
        const auto it = findVariable(config.variables, variable.id);
        if (it == config.variables.end()) {
            config.variables.push_back(variable);
        } else {
            *it = variable;
        }
    });
    setVariableEditor(std::nullopt);
}

void AppModel::deleteVariables(const std::set<std::string>& variableIDs) {
    changeEnvConfig([&](EnvConfig& config) {
        std::erase_if(config.variables, [&](const EnvVariable& v) { return variableIDs.count(v.id) != 0; });
    });
}

std::optional<VariableBinding> AppModel::variableBinding(const std::string& variableID) {
    // Both closures look the variable up by id on every call, so they follow later edits. The
    // setter does nothing once the variable is gone. They capture this, so the binding must not
    // outlive the model.
    if (findVariable(_envConfig.variables, variableID) == _envConfig.variables.end()) return std::nullopt;
    VariableBinding binding;
    binding.get = [this, variableID] {
        const auto it = findVariable(_envConfig.variables, variableID);
        return it == _envConfig.variables.end() ? freshVariable() : *it;
    };
    binding.set = [this, variableID](const EnvVariable& value) {
        if (findVariable(_envConfig.variables, variableID) == _envConfig.variables.end()) return;
        changeEnvConfig([&](EnvConfig& config) { *findVariable(config.variables, variableID) = value; });
    };
    return binding;
}

void AppModel::applyEnvironment() {
    try {
        const EnvApplyResult result = envService().apply(_envConfig);
        // The saved copy and the undo flag change only when apply returns without throwing.
        setSavedEnv(_envConfig);
        setCanUndoEnv(true);
        setNotice(applyNotice(result));
    } catch (const std::exception& error) {
        setNotice(Notice::error(describe(error)));
    }
    // The zprofile problem is cleared, and app values and backups are refreshed, whether apply
    // succeeded or failed.
    setZprofileProblem(std::nullopt);
    refreshAppValues();
    refreshBackups();
}

void AppModel::undoLastApply() {
    try {
        EnvConfig restored = envService().undoLastApply();
        // The restored config becomes both the current and the saved one. It is copied first and
        // then moved.
        setEnvConfig(restored);
        setSavedEnv(std::move(restored));
        setCanUndoEnv(false);
        setNotice(
            Notice::success(QStringLiteral("Put the environment back as it was before the last Apply.")));
    } catch (const std::exception& error) {
        setNotice(Notice::error(describe(error)));
    }
    refreshAppValues();
    refreshBackups();
}

void AppModel::restoreZprofileBackup(const Backup& backup) {
    try {
        envService().restoreZprofile(backup);
        setNotice(Notice::success(QStringLiteral("Restored ~/.zprofile from ") +
                                  DateText::abbreviated(backup.date) +
                                  QStringLiteral(" (the replaced copy is in Backups).")));
    } catch (const std::exception& error) {
        setNotice(Notice::error(describe(error)));
    }
    refreshBackups();
}

void AppModel::addPathFolder(const QString& typed) {
    const std::string text = typed.toStdString();
    // A leading tilde is expanded against the home folder. Text that trims to nothing adds no
    // folder.
    const std::string folder = PathList::expandTilde(Text::trimmed(text), _services.homeFolder);
    if (folder.empty()) return;
    changeEnvConfig([&](EnvConfig& config) {
        // The folder goes to the top, and managing PATH is switched on.
        config.path.insert(config.path.begin(), PathEntry(newUuid(), folder, true));
        config.managePath = true;
    });
}

void AppModel::choosePathFolders() {
    if (!_services.chooseFolders) return;
    const auto chosen = _services.chooseFolders(QStringLiteral("Add to PATH"));
    if (!chosen) return;
    // Each goes to the top, so adding them last to first keeps the panel's order.
    for (auto it = chosen->rbegin(); it != chosen->rend(); ++it) addPathFolder(QString::fromStdString(*it));
}

void AppModel::importShellPath() {
    std::optional<std::string> path;
    if (_services.shellRunner) {
        // A login shell (-l) runs its startup files before printing PATH. A non-zero status or
        // missing marks leave path empty, which gives the error notice.
        const CommandResult result = _services.shellRunner->run("/bin/zsh", {"-l", "-c", printPathCommand});
        if (result.status == 0) path = markedPath(result.output);
    }
    if (!path) {
        setNotice(Notice::error(QStringLiteral("Couldn't read the shell's PATH.")));
        return;
    }

    std::set<std::string> known;
    for (const auto folder : Text::split(PathList::launchdDefault, ":", false)) known.emplace(folder);
    std::set<std::string> listed;
    for (const PathEntry& entry : _envConfig.path) listed.insert(entry.folder);

    std::vector<std::string> added;
    for (const auto piece : Text::split(*path, ":", false)) {
        std::string folder(piece);
        // Folders in the launchd default or already listed are skipped. Because listed grows as
        // folders are added, a folder that appears twice in PATH is added once.
        if (known.count(folder) || listed.count(folder)) continue;
        listed.insert(folder);
        added.push_back(std::move(folder));
    }

    if (!added.empty()) {
        changeEnvConfig([&](EnvConfig& config) {
            for (const std::string& folder : added) {
                // The existing-PATH entry is looked up for each folder. With folders a and b and
                // that entry E present, the list ends as a, b, E.
                const auto existing = std::find_if(config.path.begin(), config.path.end(),
                                                   [](const PathEntry& e) { return e.isExistingPath(); });
                // Before the existing-PATH entry; at the top when there is none.
                const auto at = existing == config.path.end() ? config.path.begin() : existing;
                config.path.insert(at, PathEntry(newUuid(), folder, true));
            }
        });
    }

    setNotice(Notice::success(
        added.empty() ? QStringLiteral("The list already has every folder from your shell's PATH.")
                      : QStringLiteral("Added %1 folders from your shell's PATH.").arg(added.size())));
}

void AppModel::showPreview(const std::filesystem::path& file, const QString& title) {
    std::string text;
    try {
        // A read failure leaves the text empty. Text that is not valid UTF-8 is cleared too, so
        // the preview shows nothing rather than an error.
        text = readFile(file);
    } catch (const std::exception&) {
    }
    if (!isValidUtf8(text)) text.clear();
    setPreview(TextPreview{Uuid::random(), title, QString::fromStdString(text)});
}

void AppModel::showBackupsInFinder() {
    const std::filesystem::path folder = _paths.support / "Backups";
    std::error_code error;
    // The error_code form keeps a filesystem failure from throwing. Without a reveal service or a
    // Backups folder, nothing is shown.
    if (!_services.reveal || !std::filesystem::is_directory(folder, error)) return;
    _services.reveal(folder);
}

}  // namespace quillfern
