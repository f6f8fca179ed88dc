#pragma once

#include <QColor>
#include <QString>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quillfern/EnvConfig.hpp"

namespace quillfern {

// What the Variables page and the variable editor derive from the working settings.
namespace EnvPreviews {

// The mask shown in place of a hidden value.
inline const QString mask = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

// The ~/.zprofile block Apply would write, hidden values masked unless revealed; empty when the
// block would have no lines.
QString shellBlock(const EnvConfig& config, const std::set<std::string>& revealed);
// The launchctl lines of the login agent; a name that any hidden variable carries is always
// masked, revealed or not.
QString agent(const EnvConfig& config);

// The "Apps see now" cell of one variable.
struct AppsSeeNow {
    QString symbol;
    QColor tint;
    QString label;
};
AppsSeeNow appsSeeNow(const EnvVariable& variable, const std::map<std::string, std::string>& appValues);

// The editor's problems for a draft: the rule findings of the list with the draft in place of
// its variable (at the end), kept when they name the draft, mention PATH, or the name is empty.
std::vector<std::string> draftProblems(const std::vector<EnvVariable>& variables, const EnvVariable& draft);

}  // namespace EnvPreviews

}  // namespace quillfern
