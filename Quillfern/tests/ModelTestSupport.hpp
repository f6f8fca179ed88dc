#pragma once

// Fakes and a temporary root for the model's tests: nothing here touches /etc/hosts, the real
// home folder or /run.

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppModel.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/HostsApplier.hpp"

namespace quillfern {
// Shown by QCOMPARE when notices differ.
inline char* toString(const Notice& notice) {
    return QTest::toString(QStringLiteral("%1 (%2)").arg(notice.text, notice.isError ? "error" : "success"));
}
}  // namespace quillfern

namespace quillfern::testing {

// Records what it is asked to do; fails with a message when told to. Safe to call off the main
// thread.
class FakeApplier final : public HostsApplier {
public:
    void write(const std::string& text) override {
        std::lock_guard guard(lock);
        _writes.push_back(text);
        if (_failure) throw HostsApplyError(*_failure);
    }
    void flush() override {
        std::lock_guard guard(lock);
        ++_flushes;
        if (_failure) throw HostsApplyError(*_failure);
    }
    void failWith(std::optional<std::string> message) {
        std::lock_guard guard(lock);
        _failure = std::move(message);
    }
    std::vector<std::string> writes() const {
        std::lock_guard guard(lock);
        return _writes;
    }
    int flushes() const {
        std::lock_guard guard(lock);
        return _flushes;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> _writes;
    int _flushes = 0;
    std::optional<std::string> _failure;
};

// Service management whose status the test sets.
class FakeServiceManagement final : public HelperServiceManagement {
public:
    std::atomic<long> currentStatus{0};
    std::atomic<int> statusReads{0};
    std::atomic<int> registrations{0};
    std::atomic<int> unregistrations{0};
    std::atomic<int> settingsOpened{0};
    std::optional<std::string> registerFailure;
    std::optional<std::string> unregisterFailure;
    // The status service management reports after a register or unregister call.
    std::optional<long> statusAfterCall;

    long status() override {
        ++statusReads;
        return currentStatus;
    }
    void registerDaemon() override {
        ++registrations;
        if (statusAfterCall) currentStatus = *statusAfterCall;
        if (registerFailure) throw std::runtime_error(*registerFailure);
    }
    void unregisterDaemon() override {
        ++unregistrations;
        if (statusAfterCall) currentStatus = *statusAfterCall;
        if (unregisterFailure) throw std::runtime_error(*unregisterFailure);
    }
    void openLoginItemsSettings() override { ++settingsOpened; }
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A model on a fresh temporary root, with a fake runner, applier and service management.
struct ModelFixture {
    QTemporaryDir dir;
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString());
    QuillfernPaths paths{root};
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<FakeApplier> applier = std::make_shared<FakeApplier>();
    std::shared_ptr<FakeServiceManagement> serviceManagement = std::make_shared<FakeServiceManagement>();
    std::unique_ptr<AppModel> model;

    ModelFixture() {
        AppModel::Services services;
        services.paths = paths;
        services.applier = applier;
        services.runner = runner;
        services.serviceManagement = serviceManagement;
        services.shellRunner = runner;
        services.homeFolder = (root / "home").string();
        model = std::make_unique<AppModel>(std::move(services));
    }

    void writeHosts(const std::string& text) const { writeText(paths.hostsFile, text); }
};

}  // namespace quillfern::testing
