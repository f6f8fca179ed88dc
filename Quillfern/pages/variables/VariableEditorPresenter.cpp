/*
 * Adapts the model's optional variable editor request to SheetPresenter: the request's variable id
 * identifies the sheet, a VariableEditor is built from the current request, and clearing sets the
 * request back to none.
 */
#include "pages/variables/VariableEditorPresenter.hpp"

#include "AppModel.hpp"
#include "pages/variables/VariableEditor.hpp"

namespace quillfern {

VariableEditorPresenter::VariableEditorPresenter(AppModel& model, QWidget* window)
    : SheetPresenter(window), model(model) {
    connect(&model, &AppModel::variableEditorChanged, this, &VariableEditorPresenter::sync);
    sync();
}

std::optional<QString> VariableEditorPresenter::requestIdentity() const {
    if (!model.variableEditor()) return std::nullopt;
    return QString::fromStdString(model.variableEditor()->variable.id);
}

QDialog* VariableEditorPresenter::makeSheet(QWidget* window) {
    // Dereferences the request, so this is valid only while variableEditor holds one.
    return new VariableEditor(model, *model.variableEditor(), window);
}

void VariableEditorPresenter::clearRequest() {
    model.setVariableEditor(std::nullopt);
}

}  // namespace quillfern
