#pragma once

#include <QList>
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/KeptSelection.hpp"
#include "quillfern/Uuid.hpp"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quillfern {

class AppModel;
class Card;
class HostsToolbar;
class IssueList;
struct HostsProfile;
class ProfileEntriesModel;
class ProfilesListModel;

// The Profiles page: the working profiles in a list, made from presets and deleted there, and the
// selected one's symbol, name, switch, findings, entries and a quick way to block web sites. The
// selected profile is the model's; the entry selection and the sites text are the page's own and
// survive a change of the selected profile.
class ProfilesPage : public QWidget {
    Q_OBJECT

public:
    // The symbols a profile can take, in menu order.
    static const QStringList symbols;

    explicit ProfilesPage(AppModel& model, QWidget* parent = nullptr);

    QList<QAction*> toolbarActions() const;

    const std::set<Uuid>& selection() const { return _selection.ids(); }
    void select(const std::set<Uuid>& ids);
    std::set<Uuid> contextSet(int row) const;
    QMenu* contextMenu(const std::set<Uuid>& ids, QWidget* parent);

    // The "Sites to block" submit (Return) and its Add button.
    void submitSites();

    QTableView* profileList() const { return list; }
    QTableView* entriesTable() const { return entries; }
    HostsToolbar* toolbar() const { return _toolbar; }
    QMenu* newProfileMenu() const { return presets; }
    QMenu* symbolMenu() const { return symbolChoices; }
    QToolButton* deleteButton() const { return deleteProfile; }
    QLineEdit* nameField() const { return name; }
    QCheckBox* onSwitch() const { return onBox; }
    QLineEdit* sitesField() const { return sites; }
    QPushButton* addSitesButton() const { return addSites; }
    // The text shown in place of the editor ("" while a profile is shown).
    QString emptyText() const;
    QString explanation() const;
    // The findings card's lines, none while it is hidden.
    QStringList findingTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void restoreSelection();
    void takeSelectionFromView();
    // The entries of every working profile, in list order, for the selection to be found in.
    KeptSelection::Entries profileEntries();
    void selectListRow();
    // The selected profile, told apart from others of its name, so that the page can find it
    // again when a re-read gives it a new id.
    struct Followed {
        Uuid id;
        std::string name;
        std::size_t place;      // among the profiles of its name, in list order
        std::size_t namesakes;  // profiles of its name, itself included
        std::size_t content;    // key of its lines
    };
    // A key of the profile's entries as lines, ids aside.
    static std::size_t contentKey(const HostsProfile& profile);
    void rememberSelected();
    void followSelected();

    AppModel& model;
    // Carried across edits and re-reads, so the highlighted rows and the selection agree.
    KeptSelection _selection;
    std::vector<const HostEntry*> allEntries;
    std::optional<Followed> followed;
    bool applyingSelection = false;
    bool refreshPending = false;

    ProfilesListModel* listModel;
    QTableView* list;
    QMenu* presets;
    QToolButton* deleteProfile;
    QStackedWidget* detail;
    QLabel* emptyLabel;
    QToolButton* symbolButton;
    QMenu* symbolChoices;
    QLineEdit* name;
    QCheckBox* onBox;
    QLabel* explain;
    Card* findingsCard;
    IssueList* issues;
    ProfileEntriesModel* entriesModel;
    QTableView* entries;
    QLineEdit* sites;
    QPushButton* addSites;
    HostsToolbar* _toolbar;
};

}  // namespace quillfern
