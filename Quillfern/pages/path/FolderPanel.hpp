#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace quillfern::FolderPanel {

// The desktop's folder panel over the active window: folders only, several at once, with the
// prompt on its accept button. The chosen folders' paths in the panel's order, or none when it
// was cancelled.
std::optional<std::vector<std::string>> choose(const QString& prompt);

}  // namespace quillfern::FolderPanel
