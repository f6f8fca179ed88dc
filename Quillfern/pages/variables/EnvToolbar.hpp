#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <set>
#include <string>

class QAction;

namespace quillfern {

class AppModel;

// The environment toolbar of the Variables page (and, with an empty selection, of the PATH
// page): Add Variable, Edit, Delete, Undo Last Apply and Apply. It reads the page's selection
// when it acts and keeps its enabled states in step with the model.
class EnvToolbar : public QObject {
    Q_OBJECT

public:
    using Selection = std::function<std::set<std::string>()>;

    EnvToolbar(AppModel& model, Selection selection, QObject* parent = nullptr);

    QList<QAction*> actions() const;
    QAction* addVariableAction() const { return addVariable; }
    QAction* editAction() const { return edit; }
    QAction* deleteAction() const { return remove; }
    QAction* undoAction() const { return undo; }
    QAction* applyAction() const { return apply; }

    // Works the enabled states out again; the page calls it when its selection changes.
    void refresh();

private:
    void refreshApply();

    AppModel& model;
    Selection selection;
    QAction* addVariable;
    QAction* edit;
    QAction* remove;
    QAction* undo;
    QAction* apply;
};

}  // namespace quillfern
