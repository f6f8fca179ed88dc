#include "HostsStatus.hpp"

#include <QtConcurrent>

#include "AppModel.hpp"

namespace quillfern {

HostsStatus& HostsStatus::of(AppModel& model) {
    if (auto* status = model.findChild<HostsStatus*>(QString(), Qt::FindDirectChildrenOnly)) return *status;
    return *new HostsStatus(model);
}

HostsStatus::HostsStatus(AppModel& model) : QObject(&model), model(model) {
    // Each of the four changes comes before the operation's hostsStateChanged, so a view that
    // reads the status from its own hostsStateChanged slot (connected before this instance was
    // made) still reads fresh values.
    connect(&model, &AppModel::hostsTextChanged, this, &HostsStatus::invalidate);
    connect(&model, &AppModel::docChanged, this, &HostsStatus::invalidate);
    connect(&model, &AppModel::profilesChanged, this, &HostsStatus::invalidate);
    connect(&model, &AppModel::savedProfilesChanged, this, &HostsStatus::invalidate);
    connect(&model, &AppModel::hostsStateChanged, this, [this] {
        invalidate();
        emit changed();
    });
    // The views show these values only once the model has loaded.
    connect(&model, &AppModel::loadedChanged, this, &HostsStatus::changed);
}

void HostsStatus::invalidate() {
    _unsaved.reset();
    _counts.reset();
}

void HostsStatus::index(Findings& findings) {
    findings.errors = 0;
    findings.byEntry.clear();
    for (const HostsIssue& issue : findings.all) {
        if (issue.level == HostsIssue::Level::error) ++findings.errors;
        if (issue.entryID) findings.byEntry[*issue.entryID].push_back(&issue);
    }
}

HostsStatus::Findings HostsStatus::check(const AppModel& model) {
    Findings findings;
    findings.all = model.findings();
    index(findings);
    return findings;
}

bool HostsStatus::findingsKnown() const {
    return _findings && findingsVersion == model.checkVersion();
}

void HostsStatus::computeBoth() const {
    if (_unsaved || findingsKnown()) return;
    // Either may read the whole file (a full render, a full check): the findings are brought up
    // to date beside the unsaved test. The main thread waits for them, so the model cannot change
    // meanwhile; the two touch different parts of the model.
    QFuture<Findings> findings = QtConcurrent::run([this] { return check(model); });
    _unsaved = model.hasUnsavedChanges();
    _findings = findings.takeResult();
    findingsVersion = model.checkVersion();
}

bool HostsStatus::unsaved() const {
    computeBoth();
    if (!_unsaved) _unsaved = model.hasUnsavedChanges();
    return *_unsaved;
}

const HostsStatus::Findings& HostsStatus::computedFindings() const {
    computeBoth();
    if (!findingsKnown()) {
        _findings = check(model);
        findingsVersion = model.checkVersion();
    }
    return *_findings;
}

const std::vector<HostsIssue>& HostsStatus::findings() const {
    return computedFindings().all;
}

int HostsStatus::errorCount() const {
    return computedFindings().errors;
}

const std::vector<const HostsIssue*>& HostsStatus::findingsFor(const Uuid& entryID) const {
    static const std::vector<const HostsIssue*> none;
    const auto& byEntry = computedFindings().byEntry;
    auto found = byEntry.find(entryID);
    return found == byEntry.end() ? none : found->second;
}

const HostsStatus::Counts& HostsStatus::computedCounts() const {
    if (!_counts) {
        Counts counts;
        for (const HostsLine& line : model.doc().lines) {
            if (!line.hasEntry()) continue;
            ++(line.enabled() ? counts.entriesOn : counts.entriesOff);
        }
        for (const HostsProfile& profile : model.profiles()) counts.profilesOn += profile.enabled ? 1 : 0;
        _counts = counts;
    }
    return *_counts;
}

int HostsStatus::entriesOn() const {
    return computedCounts().entriesOn;
}
int HostsStatus::entriesOff() const {
    return computedCounts().entriesOff;
}
int HostsStatus::profilesOn() const {
    return computedCounts().profilesOn;
}
int HostsStatus::profileCount() const {
    return static_cast<int>(model.profiles().size());
}

}  // namespace quillfern
