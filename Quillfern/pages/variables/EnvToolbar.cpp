/*
 * Builds the five environment actions, wires each to an AppModel command, and keeps their enabled
 * states current. Edit and Delete call the page's selection callback when they fire, so they act
 * on whatever the page holds at that moment. The page calls refresh when its selection changes,
 * which recomputes every state. Model signals recompute Apply and Undo on their own. Apply is on
 * only after the load, while the working settings differ from the saved ones and pass every rule
 * check.
 */
#include "pages/variables/EnvToolbar.hpp"

#include <QAction>

#include "AppModel.hpp"
#include "ferrowind/Symbols.hpp"
#include "quillfern/EnvCheck.hpp"

namespace quillfern {

namespace {

// Keeps the symbol name on the action as a "symbol" property, next to the icon built from the same
// name.
QAction* makeAction(QObject* parent, const QString& title, const char* symbol, const QString& help) {
    auto* action = new QAction(ferrowind::symbolIcon(QString::fromLatin1(symbol)), title, parent);
    action->setProperty("symbol", QString::fromLatin1(symbol));
    action->setToolTip(help);
    return action;
}

}  // namespace

EnvToolbar::EnvToolbar(AppModel& model, Selection selection, QObject* parent)
    : QObject(parent), model(model), selection(std::move(selection)) {
    addVariable = makeAction(this, tr("Add Variable"), "plus", tr("Add a variable"));
    edit = makeAction(this, tr("Edit"), "pencil", tr("Edit the selected variable"));
    remove = makeAction(this, tr("Delete"), "trash", tr("Delete the selected variables"));
    undo = makeAction(this, tr("Undo Last Apply"), "arrow.uturn.backward",
                      tr("Put the variables and PATH back as they were before the last Apply"));
    apply = makeAction(this, tr("Apply"), "checkmark.circle.fill",
                       tr("Back up and write ~/.zprofile's block and the login agent, and set the "
                          "variables for apps now"));

    connect(addVariable, &QAction::triggered, this, [this] { this->model.newVariable(); });
    // Edit does nothing unless exactly one id is selected, which matches its enabled state.
    connect(edit, &QAction::triggered, this, [this] {
        const auto ids = this->selection();
        if (ids.size() == 1) this->model.editVariable(*ids.begin());
    });
    // Delete passes the whole selection and ignores an empty one.
    connect(remove, &QAction::triggered, this, [this] {
        const auto ids = this->selection();
        if (!ids.empty()) this->model.deleteVariables(ids);
    });
    connect(undo, &QAction::triggered, this, [this] { this->model.undoLastApply(); });
    connect(apply, &QAction::triggered, this, [this] { this->model.applyEnvironment(); });

    // A change to the working settings, the saved settings or the load state can each change
    // whether Apply is allowed, so each one re-runs refreshApply.
    connect(&model, &AppModel::envConfigChanged, this, &EnvToolbar::refreshApply);
    connect(&model, &AppModel::savedEnvChanged, this, &EnvToolbar::refreshApply);
    connect(&model, &AppModel::loadedChanged, this, &EnvToolbar::refreshApply);
    connect(&model, &AppModel::canUndoEnvChanged, this,
            [this] { undo->setEnabled(this->model.canUndoEnv()); });
    // Sets every initial state before any signal arrives.
    refresh();
}

QList<QAction*> EnvToolbar::actions() const {
    return {addVariable, edit, remove, undo, apply};
}

void EnvToolbar::refresh() {
    const std::size_t selected = selection().size();
    edit->setEnabled(selected == 1);
    remove->setEnabled(selected > 0);
    undo->setEnabled(model.canUndoEnv());
    refreshApply();
}

void EnvToolbar::refreshApply() {
    // Before the load the working and saved settings are two placeholders that differ.
    const EnvConfig& config = model.envConfig();
    // All three conditions must hold. For example, a loaded and edited list with one rule finding
    // keeps Apply off until the finding is gone.
    apply->setEnabled(model.loaded() && config != model.savedEnv() &&
                      EnvCheck::issues(config.variables).empty());
}

}  // namespace quillfern
