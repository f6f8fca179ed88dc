#include <exception>
#include <string_view>
#include <system_error>

#include "AppModel.hpp"
#include "quillfern/EnvCheck.hpp"

namespace quillfern {

namespace {

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The message already names the file, so a system error contributes only its own description.
QString describeReadFailure(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return QString::fromStdString(system->code().message());
    }
    return QString::fromUtf8(error.what());
}

// The three user backup folders, in the order the model lists them.
constexpr std::string_view backupKinds[] = {"hosts", "zprofile", "launchagent"};

}  // namespace

void AppModel::preloadHosts() {
    preloadingVersion = _hostsVersion;
    preloading = std::async(std::launch::async, [service = hostsService()] {
        auto preloaded = std::make_shared<Preloaded>();
        preloaded->loaded = service.load();
        const HostsService::Loaded& loaded = preloaded->loaded;
        auto checked =
            std::async(std::launch::async, [&] { return HostsFindings(loaded.document, loaded.profiles); });
        preloaded->renderDiffers = loaded.document.render(loaded.profiles) != loaded.text;
        preloaded->checked = checked.get();
        return preloaded;
    });
}

void AppModel::load() {
    readAll();
    // After the load's hosts state signal, so that the views show the whole result at once.
    if (!_loaded) {
        _loaded = true;
        emit loadedChanged();
    }
}

void AppModel::readAll() {
    HostsBatch batch(*this);

    try {
        std::shared_ptr<Preloaded> preloaded;
        if (preloading) {
            auto reading = std::move(*preloading);
            preloading.reset();
            // A change since the reading began (a write from the menu bar) makes it stale: the
            // file is read again below.
            if (_hostsVersion == preloadingVersion) {
                preloaded = reading.get();  // its read failure, if any, is this load's
            } else {
                reading.wait();
            }
        }
        auto loaded = preloaded ? std::move(preloaded->loaded) : hostsService().load();
        setHostsText(std::move(loaded.text));
        setDoc(std::move(loaded.document));
        setProfiles(loaded.profiles);
        setSavedProfiles(std::move(loaded.profiles));
        setReadError(std::nullopt);
        if (preloaded) {
            // doc and profiles hold what was checked and rendered, whether or not they were new.
            checked = std::move(preloaded->checked);
            checkedCurrent = true;
            renderBaseline.reset(!preloaded->renderDiffers, _profiles);
        }
    } catch (const std::exception& error) {
        // The path as configured, not resolved: the user knows it as /etc/hosts.
        setReadError(QStringLiteral("Couldn't read ") + QString::fromStdString(_paths.hostsFile.string()) +
                     QStringLiteral(": ") + describeReadFailure(error));
    }

    const EnvService env = envService();
    EnvConfig config = env.loadConfig().value_or(EnvConfig::initial());
    setEnvConfig(config);
    setSavedEnv(std::move(config));

    setCanUndoEnv(env.loadLastApply().has_value());

    try {
        env.blockLines();
        setZprofileProblem(std::nullopt);
    } catch (const std::exception& error) {
        setZprofileProblem(describe(error));
    }

    refreshAppValues();
    refreshBackups();
    refreshHelperState();
}

void AppModel::refreshAppValues() {
    std::set<std::string> names;
    for (const EnvVariable& variable : _envConfig.variables) names.insert(variable.name);
    names.insert("PATH");

    const EnvService env = envService();
    std::map<std::string, std::string> values;
    for (const std::string& name : names) {
        if (!EnvCheck::isValidName(name)) continue;
        if (auto value = env.appValue(name)) values.emplace(name, std::move(*value));
    }
    setAppValues(std::move(values));
}

void AppModel::refreshBackups() {
    std::vector<Backup> lists[3];
    for (size_t i = 0; i < 3; ++i) {
        const std::string kind(backupKinds[i]);
        lists[i] = BackupStore(_paths.backupsFolder() / kind, kind, 50).list();
    }
    setHostsBackups(std::move(lists[0]));
    setZprofileBackups(std::move(lists[1]));
    setAgentBackups(std::move(lists[2]));
}

void AppModel::refreshHelperState() {
    if (!_services.serviceManagement) return;
    setHelperState(helperStateFromStatus(_services.serviceManagement->status()));
}

void AppModel::syncHostsFile() {
    const HostsService service = hostsService();
    std::string text;
    try {
        text = service.currentText();
    } catch (const std::exception&) {
        return;
    }

    HostsBatch batch(*this);
    const bool hadEdits = hasUnsavedChanges();
    setHostsText(std::move(text));
    HostsDocument parsed = HostsDocument::parse(_hostsText);
    const std::vector<HostsProfile> base = _savedProfiles.empty() ? service.savedProfiles() : _savedProfiles;
    setSavedProfiles(parsed.merge(base));
    if (!hadEdits) {
        setDoc(std::move(parsed));
        setProfiles(_savedProfiles);
    }
    refreshHelperState();
}

}  // namespace quillfern
