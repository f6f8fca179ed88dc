#pragma once

// The application model over the core benchmark's 8 MiB hosts file in a temporary root, with
// fakes for everything outside it, for the model, page and shell benchmarks.

#include <filesystem>
#include <fstream>
#include <memory>

#include "AppModel.hpp"
#include "HostsBenchFile.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsService.hpp"

namespace quillfern::bench {

class FakeServiceManagement final : public HelperServiceManagement {
public:
    long status() override { return 1; }
    void registerDaemon() override {}
    void unregisterDaemon() override {}
    void openLoginItemsSettings() override {}
};

class NoApplier final : public HostsApplier {
public:
    void write(const std::string&) override {}
    void flush() override {}
};

// Services over the given locations: no helper, no launchctl, the helper always on.
inline AppModel::Services fakeServices(const QuillfernPaths& paths) {
    AppModel::Services services;
    services.paths = paths;
    services.applier = std::make_shared<NoApplier>();
    services.runner = std::make_shared<FakeRunner>();
    services.serviceManagement = std::make_shared<FakeServiceManagement>();
    services.shellRunner = services.runner;
    return services;
}

// Writes the benchmark's hosts file at the locations' hosts path.
inline void writeHostsFile(const QuillfernPaths& paths) {
    std::filesystem::create_directories(paths.hostsFile.parent_path());
    std::ofstream(paths.hostsFile, std::ios::binary) << generateHostsFile(HostsCheck::writeLimit);
}

// A model loaded from the benchmark's hosts file under `root`; with saved profiles, profiles.json
// also holds the file's two profiles, as after the first Apply.
inline std::unique_ptr<AppModel> loadedModel(const std::filesystem::path& root, bool savedProfiles,
                                             AppModel::Services* servicesOut = nullptr) {
    AppModel::Services services = fakeServices(QuillfernPaths(root));
    writeHostsFile(services.paths);
    auto model = std::make_unique<AppModel>(services);
    model->load();
    if (savedProfiles) {
        HostsService(services.paths, services.applier).saveProfiles(model->profiles());
        model->load();
    }
    if (servicesOut) *servicesOut = services;
    return model;
}

}  // namespace quillfern::bench
