#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quillfern/HostsCheck.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

class AppModel;

// What the hosts views show about the working copies, worked out at most once per change of
// the hosts state: whether there are unsaved changes, the findings of the hosts check (with the
// error count and the findings of each entry), and the on/off counts. The pages, the toolbar,
// the sidebar's badges and the menus all read the one instance of their model, so a change is
// rendered and checked once however many views show it. Each value is computed on first read.
//
// Main thread only, like the model.
class HostsStatus : public QObject {
    Q_OBJECT

public:
    // The model's one instance, made on first use and owned by the model.
    static HostsStatus& of(AppModel& model);

    // AppModel::hasUnsavedChanges.
    bool unsaved() const;
    // HostsCheck::check over the working copies: errors first.
    const std::vector<HostsIssue>& findings() const;
    // AppModel::errorCount.
    int errorCount() const;
    // The findings about one entry, in the order of findings(); empty when there are none.
    const std::vector<const HostsIssue*>& findingsFor(const Uuid& entryID) const;

    // The hosts file's own entries that are on and off (all of them, whatever the search).
    int entriesOn() const;
    int entriesOff() const;
    // Working profiles that are on, and all of them.
    int profilesOn() const;
    int profileCount() const;

signals:
    // The hosts state changed: every value above may differ. Emitted once per model operation,
    // and when the model has loaded.
    void changed();

private:
    explicit HostsStatus(AppModel& model);
    void invalidate();

    struct Findings {
        std::vector<HostsIssue> all;
        int errors = 0;
        std::unordered_map<Uuid, std::vector<const HostsIssue*>> byEntry;
    };
    struct Counts {
        int entriesOn = 0;
        int entriesOff = 0;
        int profilesOn = 0;
    };
    static Findings check(const AppModel& model);
    static void index(Findings& findings);
    bool findingsKnown() const;
    // Unsaved and the findings together, when neither is known yet.
    void computeBoth() const;
    const Findings& computedFindings() const;
    const Counts& computedCounts() const;

    AppModel& model;
    mutable std::optional<bool> _unsaved;
    // For the model's checkVersion() of findingsVersion: a change that leaves the check's input
    // alone keeps them.
    mutable std::optional<Findings> _findings;
    mutable std::uint64_t findingsVersion = 0;
    mutable std::optional<Counts> _counts;
};

}  // namespace quillfern
