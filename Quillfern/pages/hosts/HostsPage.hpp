#pragma once

#include <QList>
#include <QWidget>
#include <set>

#include "components/KeptSelection.hpp"
#include "quillfern/Uuid.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QHBoxLayout;

namespace quillfern {

class AppModel;
class Card;
class HostsStatus;
class HostsTableModel;
class HostsToolbar;
class InvalidLinesView;
class IssueList;
class Stat;

// The Hosts File page: the hosts file's own lines as rows, with four figures, the findings, the
// unreadable lines, a search field and the profiles row. It edits only the model's working
// copies; the row selection is the page's own and no action clears it (a re-read of the file
// carries it over to the same lines).
class HostsPage : public QWidget {
    Q_OBJECT

public:
    explicit HostsPage(AppModel& model, QWidget* parent = nullptr);

    // The hosts toolbar's actions, for the main window to install.
    QList<QAction*> toolbarActions() const;

    // The selected entry ids (they may include rows the search hides).
    const std::set<Uuid>& selection() const { return _selection.ids(); }
    // Selects exactly these entries (as a click or a shift-click would).
    void select(const std::set<Uuid>& ids);
    // The set a context menu on that row works on: the selection when it holds the row, else the
    // row alone; empty for no row.
    std::set<Uuid> contextSet(int row) const;
    // The context menu for a set; none for an empty set.
    QMenu* contextMenu(const std::set<Uuid>& ids, QWidget* parent);
    // The delete command (Delete or Backspace with the table focused, Edit > Delete).
    void deleteSelection();

    QTableView* table() const { return _table; }
    HostsTableModel* rows() const { return tableModel; }
    HostsToolbar* toolbar() const { return _toolbar; }

private:
    void updateFigures();
    void updateFindings();
    void updateCount();
    void updateReadError();
    void updateProfilesRow();
    void restoreSelection();
    void takeSelectionFromView();
    // The file's own lines, for the selection to be found in.
    KeptSelection::Entries entries() const;

    AppModel& model;
    HostsStatus& status;
    // Carried across edits and re-reads, so the highlighted rows and the selection agree.
    KeptSelection _selection;
    bool applyingSelection = false;

    Stat* linesOn;
    Stat* turnedOff;
    Stat* profilesOn;
    Stat* problems;
    Card* readErrorCard;
    QLabel* readErrorText;
    Card* problemsCard;
    IssueList* issues;
    QWidget* invalidPart;
    InvalidLinesView* invalidLines;
    QLabel* count;
    QLineEdit* find;
    QTableView* _table;
    HostsTableModel* tableModel;
    QWidget* profilesRow;
    QHBoxLayout* chips;
    std::vector<std::tuple<std::string, std::string, bool>> shownChips;
    HostsToolbar* _toolbar;
};

}  // namespace quillfern
