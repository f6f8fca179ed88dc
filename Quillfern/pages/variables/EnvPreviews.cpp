/*
 * Builds the Variables page's preview texts and states as free functions. These are the shell
 * block between the zprofile markers, the launchctl commands for apps, a per-variable badge
 * comparing a variable with the values apps have, and the check messages for a variable being
 * drafted. Secret values are shown masked in the previews.
 */
#include "pages/variables/EnvPreviews.hpp"

#include <QCoreApplication>

#include "components/Style.hpp"
#include "quillfern/EnvCheck.hpp"
#include "quillfern/ZprofileBlock.hpp"

namespace quillfern::EnvPreviews {

namespace {

// Free functions have no QObject tr, so every string is translated in the fixed "EnvPreviews"
// context.
QString tr(const char* text) {
    return QCoreApplication::translate("EnvPreviews", text);
}

}  // namespace

// Works on a copy. A secret variable keeps its value only when its id is in revealed. With no
// zprofile lines, the result is empty, without markers.
QString shellBlock(const EnvConfig& config, const std::set<std::string>& revealed) {
    EnvConfig shown = config;
    const std::string masked = mask.toStdString();
    for (EnvVariable& variable : shown.variables) {
        if (variable.secret && !revealed.contains(variable.id)) variable.value = masked;
    }
    const std::vector<std::string> lines = shown.zprofileLines();
    if (lines.empty()) return {};
    std::string text(ZprofileBlock::startMarker);
    for (const std::string& line : lines) text += "\n" + line;
    text += "\n";
    text += ZprofileBlock::endMarker;
    return QString::fromStdString(text);
}

// Masks by name, so any app variable sharing a name with a secret variable is masked. Each
// variable gives one line, the lines are joined by newlines, and the mask is wrapped in single
// quotes.
QString agent(const EnvConfig& config) {
    std::set<std::string> hiddenNames;
    for (const EnvVariable& variable : config.variables) {
        if (variable.secret) hiddenNames.insert(variable.name);
    }
    const std::string maskedValue = "'" + mask.toStdString() + "'";
    std::string text;
    for (const auto& [name, value] : config.appVariables()) {
        if (!text.empty()) text += "\n";
        text += "launchctl setenv " + name + " " +
                (hiddenNames.contains(name) ? maskedValue : Shell::quote(value));
    }
    return QString::fromStdString(text);
}

AppsSeeNow appsSeeNow(const EnvVariable& variable, const std::map<std::string, std::string>& appValues) {
    const auto now = appValues.find(variable.name);
    const bool present = now != appValues.end();
    // Four states are possible for a variable meant for apps: set with the same value, set with
    // another value, or not set yet. A variable not meant for apps is either still set or not set.
    if (variable.enabled && variable.forApps) {
        if (present && now->second == variable.value) {
            return {QStringLiteral("checkmark.circle.fill"), Style::green(), tr("set")};
        }
        if (present) return {QStringLiteral("clock"), Style::orange(), tr("old value")};
        return {QStringLiteral("clock"), Style::orange(), tr("after Apply")};
    }
    if (present) return {QStringLiteral("exclamationmark.circle"), Style::orange(), tr("still set")};
    return {QStringLiteral("minus.circle"), Style::secondary(), tr("not set")};
}

// The saved copy with the draft's id is replaced by the draft before the whole list is checked.
// Messages that name the draft in curly quotes, or that mention PATH, are kept. When the draft's
// name is empty, every message is kept.
std::vector<std::string> draftProblems(const std::vector<EnvVariable>& variables, const EnvVariable& draft) {
    std::vector<EnvVariable> list;
    list.reserve(variables.size() + 1);
    for (const EnvVariable& variable : variables) {
        if (variable.id != draft.id) list.push_back(variable);
    }
    list.push_back(draft);
    const std::string quoted = "\u201C" + draft.name + "\u201D";
    std::vector<std::string> kept;
    for (std::string& message : EnvCheck::issues(list)) {
        if (message.find(quoted) != std::string::npos || message.find("PATH") != std::string::npos ||
            draft.name.empty()) {
            kept.push_back(std::move(message));
        }
    }
    return kept;
}

}  // namespace quillfern::EnvPreviews
