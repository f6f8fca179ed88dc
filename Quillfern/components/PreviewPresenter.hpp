#pragma once

#include "components/SheetPresenter.hpp"

namespace quillfern {

class AppModel;

// Shows the model's preview in a PreviewSheet on the window; closing the sheet clears it.
class PreviewPresenter : public SheetPresenter {
    Q_OBJECT

public:
    PreviewPresenter(AppModel& model, QWidget* window);

protected:
    std::optional<QString> requestIdentity() const override;
    QDialog* makeSheet(QWidget* window) override;
    void clearRequest() override;

private:
    AppModel& model;
};

}  // namespace quillfern
