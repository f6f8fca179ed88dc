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
}

void HostsStatus::invalidate() {
    _unsaved.reset();
    _findings.reset();
    _counts.reset();
}

HostsStatus::Findings HostsStatus::check(const AppModel& model) {
    Findings findings;
    findings.all = HostsCheck::check(model.doc(), model.profiles());
    for (const HostsIssue& issue : findings.all) {
        if (issue.level == HostsIssue::Level::error) ++findings.errors;
        if (issue.entryID) findings.byEntry[*issue.entryID].push_back(&issue);
    }
    return findings;
}

void HostsStatus::computeBoth() const {
    if (_unsaved || _findings) return;
    // The render and the check each read the whole file: run the check beside the render. The
    // main thread waits for it, so the model cannot change meanwhile.
    QFuture<Findings> findings = QtConcurrent::run([this] { return check(model); });
    _unsaved = model.profiles() != model.savedProfiles() || model.hasUnsavedChanges();
    _findings = findings.takeResult();
}

bool HostsStatus::unsaved() const {
    computeBoth();
    // Profiles that differ answer without rendering the whole text.
    if (!_unsaved) _unsaved = model.profiles() != model.savedProfiles() || model.hasUnsavedChanges();
    return *_unsaved;
}

const HostsStatus::Findings& HostsStatus::computedFindings() const {
    computeBoth();
    if (!_findings) _findings = check(model);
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
