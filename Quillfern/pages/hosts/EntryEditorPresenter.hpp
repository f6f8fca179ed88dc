#pragma once

#include "components/SheetPresenter.hpp"

namespace quillfern {

class AppModel;

// Shows the model's entry editor request as an EntryEditor on the window.
class EntryEditorPresenter : public SheetPresenter {
    Q_OBJECT

public:
    EntryEditorPresenter(AppModel& model, QWidget* window);

protected:
    std::optional<QString> requestIdentity() const override;
    QDialog* makeSheet(QWidget* window) override;
    void clearRequest() override;

private:
    AppModel& model;
};

}  // namespace quillfern
