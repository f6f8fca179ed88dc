#pragma once

#include <QDialog>

#include "EditRequest.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillfern {

class AppModel;
class IssueList;

// The sheet that adds or edits one variable. It edits a private draft; Add or Done hands the
// draft to the model, which closes the sheet; Cancel leaves the settings as they were. While the
// draft would break a rule, the problems show and the commit button stays off.
class VariableEditor : public QDialog {
    Q_OBJECT

public:
    VariableEditor(AppModel& model, VariableEditRequest request, QWidget* parent = nullptr);

    const VariableEditRequest& draft() const { return request; }
    bool showsValue() const { return showValue; }

    QLineEdit* nameField() const { return name; }
    QLineEdit* valueField() const { return value; }
    QToolButton* eyeButton() const { return eye; }
    QCheckBox* secretSwitch() const { return secret; }
    QCheckBox* forAppsSwitch() const { return forApps; }
    QCheckBox* forShellsSwitch() const { return forShells; }
    QLineEdit* noteField() const { return note; }
    QLabel* footnote() const { return _footnote; }
    IssueList* problems() const { return issues; }
    QPushButton* cancelButton() const { return cancel; }
    QPushButton* commitButton() const { return commit; }

private:
    void update();

    AppModel& model;
    VariableEditRequest request;
    bool showValue = false;

    QLineEdit* name;
    QLineEdit* value;
    QToolButton* eye;
    QCheckBox* secret;
    QCheckBox* forApps;
    QCheckBox* forShells;
    QLineEdit* note;
    QLabel* _footnote;
    IssueList* issues;
    QPushButton* cancel;
    QPushButton* commit;
};

}  // namespace quillfern
