/*
 * Builds the six hosts actions, wires each to an AppModel operation, and works out their enabled
 * states again whenever the status or the model's busy state changes, or the page calls refresh.
 * The selection and profile are callbacks read at the moment an action fires, so the toolbar never
 * keeps a copy of either. Flush DNS and Apply go through the shared task bodies, and the futures
 * they return are dropped.
 */
#include "pages/hosts/HostsToolbar.hpp"

#include <QAction>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "ferrowind/Symbols.hpp"

namespace quillfern {

QFuture<void> flushDNSTaskBody(AppModel& model) {
    return model.flushDNS();
}

QFuture<void> applyHostsTaskBody(AppModel& model) {
    return model.applyHosts();
}

namespace {

QAction* makeAction(const QString& title, const QString& symbol, const QString& help, QObject* parent) {
    auto* action = new QAction(ferrowind::symbolIcon(symbol), title, parent);
    action->setToolTip(help);
    // Stores the symbol name on the action next to the icon made from it.
    action->setProperty("symbol", symbol);
    return action;
}

}  // namespace

HostsToolbar::HostsToolbar(AppModel& model, Selection selection, Profile profile, QObject* parent)
    : QObject(parent), model(model), selection(std::move(selection)), profile(std::move(profile)) {
    addLine = makeAction(tr("Add Line"), "plus", tr("Add a hosts line"), this);
    edit = makeAction(tr("Edit"), "pencil", tr("Edit the selected line"), this);
    remove = makeAction(tr("Delete"), "trash", tr("Delete the selected lines"), this);
    revert = makeAction(tr("Revert"), "arrow.uturn.backward", tr("Throw away changes not saved yet"), this);
    flush = makeAction(tr("Flush DNS"), "arrow.clockwise.circle",
                       tr("Flush the DNS cache (dscacheutil -flushcache; killall -HUP mDNSResponder)"), this);
    apply = makeAction(tr("Apply"), "checkmark.circle.fill",
                       tr("Back up /etc/hosts, save the changes, flush DNS"), this);

    // The profile is read when the action fires, not when the toolbar is built.
    connect(addLine, &QAction::triggered, this, [this] { this->model.newEntry(this->profile()); });
    connect(edit, &QAction::triggered, this, [this] {
        const std::set<Uuid> ids = this->selection();
        // With several ids, the first in set order would be edited, but refresh enables Edit only
        // for exactly one.
        if (!ids.empty()) this->model.editEntry(*ids.begin(), this->profile());
    });
    connect(remove, &QAction::triggered, this,
            [this] { this->model.deleteEntries(this->selection(), this->profile()); });
    connect(revert, &QAction::triggered, this, [this] { this->model.revertHosts(); });
    // The returned future is discarded, so the trigger does not wait for the flush to finish.
    connect(flush, &QAction::triggered, this, [this] { flushDNSTaskBody(this->model); });
    connect(apply, &QAction::triggered, this, [this] { applyHostsTaskBody(this->model); });

    connect(&HostsStatus::of(model), &HostsStatus::changed, this, &HostsToolbar::refresh);
    connect(&model, &AppModel::busyChanged, this, &HostsToolbar::refresh);
    // Sets the initial states before any signal arrives.
    refresh();
}

QList<QAction*> HostsToolbar::actions() const {
    return {addLine, edit, remove, revert, flush, apply};
}

void HostsToolbar::refresh() {
    const HostsStatus& status = HostsStatus::of(model);
    const std::size_t selected = selection().size();
    // Nothing to revert or apply before the load: the empty model is not the file.
    const bool loaded = model.loaded();
    const bool unsaved = loaded && status.unsaved();
    const bool errors = loaded && status.errorCount() > 0;
    // Add Line and Flush DNS are never disabled here.
    edit->setEnabled(selected == 1);
    remove->setEnabled(selected > 0);
    revert->setEnabled(unsaved);
    // Apply needs unsaved changes, no errors and an idle model. For example, with unsaved changes
    // and one error, Apply is off and its tooltip asks for the problems to be fixed.
    apply->setEnabled(unsaved && !errors && !model.busy());
    apply->setToolTip(errors ? tr("Fix the problems first")
                             : tr("Back up /etc/hosts, save the changes, flush DNS"));
}

}  // namespace quillfern
