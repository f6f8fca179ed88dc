#pragma once

#include <QList>
#include <QWidget>
#include <set>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace quillfern {

class AppModel;
class Card;
class CodeBox;
class EnvToolbar;
class IssueList;
class VariablesTableModel;

// The Variables page: the working settings' variables in a table with what applications see
// now, the ~/.zprofile problem and the rule findings, and previews of the block and the login
// agent that Apply writes. It edits only the model's working copy.
class VariablesPage : public QWidget {
    Q_OBJECT

public:
    explicit VariablesPage(AppModel& model, QWidget* parent = nullptr);

    // The environment toolbar's actions, for the main window to install.
    QList<QAction*> toolbarActions() const;

    const std::set<std::string>& selection() const { return _selection; }
    // Selects exactly these variables.
    void select(const std::set<std::string>& ids);
    // The set a context menu or double-click on that row works on: the selection when it holds
    // the row, else the row alone; empty for no row.
    std::set<std::string> contextSet(int row) const;
    // The context menu for a set; none for an empty set.
    QMenu* contextMenu(const std::set<std::string>& ids, QWidget* parent);
    // The primary action on a set: edits its first variable in list order.
    void editFirst(const std::set<std::string>& ids);
    // The delete command (Delete or Backspace with the table focused, Edit > Delete).
    void deleteSelection();

    QTableView* table() const { return _table; }
    VariablesTableModel* rows() const { return tableModel; }
    EnvToolbar* toolbar() const { return _toolbar; }
    Card* zprofileCard() const { return _zprofileCard; }
    Card* problemsCard() const { return _problemsCard; }
    IssueList* problems() const { return issues; }
    CodeBox* shellPreview() const { return _shellPreview; }
    CodeBox* agentPreview() const { return _agentPreview; }

private:
    void updateZprofileProblem();
    void updateProblems();
    void updatePreviews();
    void restoreSelection();
    void takeSelectionFromView();

    AppModel& model;
    std::set<std::string> _selection;
    bool applyingSelection = false;

    Card* _zprofileCard;
    QLabel* zprofileText;
    Card* _problemsCard;
    IssueList* issues;
    QTableView* _table;
    VariablesTableModel* tableModel;
    CodeBox* _shellPreview;
    CodeBox* _agentPreview;
    EnvToolbar* _toolbar;
};

}  // namespace quillfern
