#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <set>

#include "quillfern/Uuid.hpp"

class QAction;

namespace quillfern {

class AppModel;

// The bodies of the Flush DNS and Apply tasks, shared with the menu commands: each starts the
// model's operation on the main thread and hands back its future; callers do not wait for it.
QFuture<void> flushDNSTaskBody(AppModel& model);
QFuture<void> applyHostsTaskBody(AppModel& model);

// The toolbar of the Hosts File and Profiles pages: Add Line, Edit, Delete, Revert, Flush DNS and
// Apply. It reads the page's row selection and profile (none on the Hosts File page) when it
// acts, and keeps its enabled states and Apply's tooltip in step with the model.
class HostsToolbar : public QObject {
    Q_OBJECT

public:
    using Selection = std::function<std::set<Uuid>()>;
    using Profile = std::function<std::optional<Uuid>()>;

    HostsToolbar(AppModel& model, Selection selection, Profile profile, QObject* parent = nullptr);

    QList<QAction*> actions() const;
    QAction* addLineAction() const { return addLine; }
    QAction* editAction() const { return edit; }
    QAction* deleteAction() const { return remove; }
    QAction* revertAction() const { return revert; }
    QAction* flushDNSAction() const { return flush; }
    QAction* applyAction() const { return apply; }

    // Works the enabled states out again; the page calls it when its selection changes.
    void refresh();

private:
    AppModel& model;
    Selection selection;
    Profile profile;
    QAction* addLine;
    QAction* edit;
    QAction* remove;
    QAction* revert;
    QAction* flush;
    QAction* apply;
};

}  // namespace quillfern
