// Placeholder bodies so that the model links; the environment and PATH work replaces this file.
#include "AppModel.hpp"

namespace quillfern {

void AppModel::newVariable() {}
void AppModel::editVariable(const std::string&) {}
void AppModel::saveVariable(const EnvVariable&) {}
void AppModel::deleteVariables(const std::set<std::string>&) {}
std::optional<VariableBinding> AppModel::variableBinding(const std::string&) { return std::nullopt; }
void AppModel::applyEnvironment() {}
void AppModel::undoLastApply() {}
void AppModel::restoreZprofileBackup(const Backup&) {}
void AppModel::addPathFolder(const QString&) {}
void AppModel::choosePathFolders() {}
void AppModel::importShellPath() {}
void AppModel::showPreview(const std::filesystem::path&, const QString&) {}

}  // namespace quillfern
