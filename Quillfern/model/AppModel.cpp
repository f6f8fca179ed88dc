/*
 * Implements the model's construction, its property setters and the batching of hosts-state
 * notifications. Setters with equality go through store, which writes and reports only a real
 * change. The hosts setters also drop the render baseline or the cached findings, raise the
 * version counters and call hostsStateTouched. That call emits hostsStateChanged at once, or,
 * inside a HostsBatch, once when the outermost batch ends. Services::standard assembles the real
 * collaborators.
 */
#include "AppModel.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "FileManager.hpp"
#include "HelperClient.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/platform/ToolPaths.hpp"

namespace quillfern {

namespace {

// Stores the value when it differs; answers whether it did.
template <class T>
bool store(T& field, T&& value) {
    // An equal value is dropped unwritten, so the caller emits nothing.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

AppModel::Services AppModel::Services::standard() {
    // The real runner reaches launchctl and the DNS tools only through their stand-ins here.
    static std::once_flag toolPaths;
    // call_once installs the tool paths a single time, however often standard() runs.
    std::call_once(toolPaths, [] { ToolPaths::install(); });
    Services services;
    services.paths = QuillfernPaths();
    // Development only: with a helper started by hand on its own socket (and its own hosts
    // file), the application may read that file instead of /etc/hosts.
    const char* helperSocket = std::getenv(HelperClient::socketVariable);
    const char* hostsFile = std::getenv(developmentHostsVariable);
    // Both variables must be set and non-empty; either one alone leaves the hosts file
    // QuillfernPaths gives.
    if (helperSocket && *helperSocket && hostsFile && *hostsFile) services.paths.hostsFile = hostsFile;
    services.applier = std::make_shared<HelperClient>();
    services.runner = std::make_shared<SystemRunner>();
    services.serviceManagement = HelperServiceManagement::system(services.runner);
    services.shellRunner = std::make_shared<SystemRunner>();
    services.homeFolder = QuillfernPaths::homeFolder().string();
    services.reveal = FileManager::reveal;
    return services;
}

AppModel& AppModel::shared() {
    // Made on the first call and never deleted, so it stays valid until the process ends, whatever
    // the order of static destruction.
    static AppModel* const instance = new AppModel(Services::standard());
    return *instance;
}

// Members are initialized in declaration order, _services first, so paths, applier and runner are
// then moved out of it.
AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _paths(std::move(_services.paths)),
      _applier(std::move(_services.applier)),
      _runner(std::move(_services.runner)),
      _envConfig(EnvConfig::initial()),
      _savedEnv(EnvConfig::initial()) {}

AppModel::~AppModel() = default;

AppModel::HostsBatch::HostsBatch(AppModel& model) : model(model) {
    // Batches nest by depth; only the outermost one's destructor can emit.
    ++model.hostsBatchDepth;
}

AppModel::HostsBatch::~HostsBatch() {
    // One signal covers every touch inside the batch: three hosts setters within one operation
    // give a single hostsStateChanged.
    if (--model.hostsBatchDepth == 0 && model.hostsStatePending) {
        model.hostsStatePending = false;
        emit model.hostsStateChanged();
    }
}

void AppModel::hostsStateTouched() {
    // The version rises on every touch, batched or not, so caches see each change before the
    // deferred signal.
    ++_hostsVersion;
    if (hostsBatchDepth > 0) {
        hostsStatePending = true;
    } else {
        emit hostsStateChanged();
    }
}

// Properties without equality notify on every write.
void AppModel::setPaths(QuillfernPaths value) {
    _paths = std::move(value);
    emit pathsChanged();
}

void AppModel::setApplier(std::shared_ptr<HostsApplier> value) {
    _applier = std::move(value);
    emit applierChanged();
}

void AppModel::setRunner(std::shared_ptr<CommandRunner> value) {
    _runner = std::move(value);
    emit runnerChanged();
}

void AppModel::setEntryEditor(std::optional<EntryEditRequest> value) {
    _entryEditor = std::move(value);
    emit entryEditorChanged();
}

void AppModel::setVariableEditor(std::optional<VariableEditRequest> value) {
    _variableEditor = std::move(value);
    emit variableEditorChanged();
}

void AppModel::setPreview(std::optional<TextPreview> value) {
    _preview = std::move(value);
    emit previewChanged();
}

// The rest notify only when the value really changes.
void AppModel::setPane(Pane value) {
    if (store(_pane, std::move(value))) emit paneChanged();
}

void AppModel::setNotice(std::optional<Notice> value) {
    if (store(_notice, std::move(value))) emit noticeChanged();
}

void AppModel::setBusy(bool value) {
    if (store(_busy, std::move(value))) emit busyChanged();
}

void AppModel::setHostsText(std::string value) {
    if (!store(_hostsText, std::move(value))) return;
    // New text only drops the render comparison; the findings depend on doc and profiles, not on
    // the text.
    renderBaseline.valid = false;
    emit hostsTextChanged();
    hostsStateTouched();
}

void AppModel::setDoc(HostsDocument value) {
    if (!store(_doc, std::move(value))) return;
    renderBaseline.valid = false;
    // A whole new doc may differ anywhere, so the findings are checked in full the next time they
    // are read.
    checkedCurrent = false;
    ++_checkVersion;
    emit docChanged();
    hostsStateTouched();
}

void AppModel::setProfiles(std::vector<HostsProfile> value) {
    if (!store(_profiles, std::move(value))) return;
    // A whole new profile list has the same effect on the findings as a new doc.
    checkedCurrent = false;
    ++_checkVersion;
    emit profilesChanged();
    hostsStateTouched();
}

void AppModel::setSavedProfiles(std::vector<HostsProfile> value) {
    // Saved profiles count for unsaved changes but not for the check, which reads doc and the
    // working profiles.
    if (!store(_savedProfiles, std::move(value))) return;
    emit savedProfilesChanged();
    hostsStateTouched();
}

void AppModel::setReadError(std::optional<QString> value) {
    if (store(_readError, std::move(value))) emit readErrorChanged();
}

void AppModel::setSearch(QString value) {
    if (store(_search, std::move(value))) emit searchChanged();
}

void AppModel::setSelectedProfile(std::optional<Uuid> value) {
    if (store(_selectedProfile, std::move(value))) emit selectedProfileChanged();
}

void AppModel::setConfirmRestoreDefault(bool value) {
    if (store(_confirmRestoreDefault, std::move(value))) emit confirmRestoreDefaultChanged();
}

void AppModel::setEnvConfig(EnvConfig value) {
    if (store(_envConfig, std::move(value))) emit envConfigChanged();
}

void AppModel::setSavedEnv(EnvConfig value) {
    if (store(_savedEnv, std::move(value))) emit savedEnvChanged();
}

void AppModel::setRevealed(std::set<std::string> value) {
    if (store(_revealed, std::move(value))) emit revealedChanged();
}

void AppModel::setAppValues(std::map<std::string, std::string> value) {
    if (store(_appValues, std::move(value))) emit appValuesChanged();
}

void AppModel::setCanUndoEnv(bool value) {
    if (store(_canUndoEnv, std::move(value))) emit canUndoEnvChanged();
}

void AppModel::setZprofileProblem(std::optional<QString> value) {
    if (store(_zprofileProblem, std::move(value))) emit zprofileProblemChanged();
}

void AppModel::setHostsBackups(std::vector<Backup> value) {
    if (store(_hostsBackups, std::move(value))) emit hostsBackupsChanged();
}

void AppModel::setZprofileBackups(std::vector<Backup> value) {
    if (store(_zprofileBackups, std::move(value))) emit zprofileBackupsChanged();
}

void AppModel::setAgentBackups(std::vector<Backup> value) {
    if (store(_agentBackups, std::move(value))) emit agentBackupsChanged();
}

void AppModel::setHelperState(HelperState value) {
    if (store(_helperState, std::move(value))) emit helperStateChanged();
}

int AppModel::errorCount() const {
    // Checks in full on every call instead of reading the cached findings.
    const auto findings = HostsCheck::check(_doc, _profiles);
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const HostsIssue& issue) {
        return issue.level == HostsIssue::Level::error;
    }));
}

HostsService AppModel::hostsService() const {
    // Built on each call, so a setPaths or setApplier applies to the next service asked for.
    return HostsService(_paths, _applier);
}

EnvService AppModel::envService() const {
    return EnvService(_paths, _runner);
}

}  // namespace quillfern
