/*
 * Links the model's entry-editor request to SheetPresenter. The request's id string serves as its
 * identity, makeSheet builds an EntryEditor from the current request, and clearRequest empties the
 * model's slot. sync runs once here and again on each entryEditorChanged.
 */
#include "pages/hosts/EntryEditorPresenter.hpp"

#include "AppModel.hpp"
#include "pages/hosts/EntryEditor.hpp"

namespace quillfern {

EntryEditorPresenter::EntryEditorPresenter(AppModel& model, QWidget* window)
    : SheetPresenter(window), model(model) {
    connect(&model, &AppModel::entryEditorChanged, this, &EntryEditorPresenter::sync);
    sync();
}

std::optional<QString> EntryEditorPresenter::requestIdentity() const {
    if (!model.entryEditor()) return std::nullopt;
    return QString::fromStdString(model.entryEditor()->id().string());
}

QDialog* EntryEditorPresenter::makeSheet(QWidget* window) {
    // Dereferences the request without a check, so this relies on being called only while the
    // model holds one.
    return new EntryEditor(model, *model.entryEditor(), window);
}

void EntryEditorPresenter::clearRequest() {
    model.setEntryEditor(std::nullopt);
}

}  // namespace quillfern
