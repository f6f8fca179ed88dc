#pragma once

#include "components/SheetPresenter.hpp"

namespace quillfern {

class AppModel;

// Shows the model's variable editor request as a VariableEditor sheet on the window; closing
// the sheet clears the request.
class VariableEditorPresenter : public SheetPresenter {
    Q_OBJECT

public:
    VariableEditorPresenter(AppModel& model, QWidget* window);

protected:
    std::optional<QString> requestIdentity() const override;
    QDialog* makeSheet(QWidget* window) override;
    void clearRequest() override;

private:
    AppModel& model;
};

}  // namespace quillfern
