/*
 * Ties the model's preview property to a sheet: each previewChanged runs sync, the preview's id
 * decides whether the open sheet stays, and closing it sets the preview to none.
 */
#include "components/PreviewPresenter.hpp"

#include "AppModel.hpp"
#include "components/PreviewSheet.hpp"

namespace quillfern {

PreviewPresenter::PreviewPresenter(AppModel& model, QWidget* window) : SheetPresenter(window), model(model) {
    connect(&model, &AppModel::previewChanged, this, &PreviewPresenter::sync);
    // Syncs at once, so a preview set before the presenter exists still comes up.
    sync();
}

std::optional<QString> PreviewPresenter::requestIdentity() const {
    if (!model.preview()) return std::nullopt;
    return QString::fromStdString(model.preview()->id.string());
}

QDialog* PreviewPresenter::makeSheet(QWidget* window) {
    return new PreviewSheet(*model.preview(), window);
}

void PreviewPresenter::clearRequest() {
    model.setPreview(std::nullopt);
}

}  // namespace quillfern
