/*
 * Builds the Profiles page: a fixed-width list of profiles with a preset menu and a delete button,
 * and beside it a stacked detail that shows either an empty-state message or the selected
 * profile's editor. The selected profile is held by AppModel, and the list's selection mirrors it
 * in both directions. applyingSelection stops the page's own changes to a view's selection from
 * being sent back. Model and status signals go through scheduleRefresh, which merges them into one
 * refresh on the next event-loop turn. The entry selection is kept across every profile's entries,
 * and rememberSelected and followSelected find the selected profile again when a re-read gives it
 * a new id.
 */
#include "pages/profiles/ProfilesPage.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "components/Card.hpp"
#include "components/IssueList.hpp"
#include "components/PaneHeader.hpp"
#include "components/RowsTable.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/HostsToolbar.hpp"
#include "pages/profiles/ProfileTableModels.hpp"
#include "quillfern/Hash.hpp"

namespace quillfern {

// Each string is passed to ferrowind::symbolIcon for the menu icon and stored as the profile's
// symbol when chosen.
const QStringList ProfilesPage::symbols = {
    "square.stack.3d.up", "hand.raised", "hammer", "server.rack", "flask", "house", "moon.zzz", "globe"};

namespace {

// Linear search of the model's profiles. Returns nullptr for an empty id or for an id no profile
// has, which happens after a delete or a re-read. The pointer is into the model's own list, so
// callers use it at once.
const HostsProfile* profileWithID(const AppModel& model, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const HostsProfile& profile : model.profiles()) {
        if (profile.id == *id) return &profile;
    }
    return nullptr;
}

// A profile row: its icon (20 wide), the name and under it the count of its lines.
class ProfileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style paints only the background and selection highlight, because text, icon and focus
    // are stripped from the copy. The icon and the two text lines are then drawn by hand. With a
    // name height of 16 and a caption height of 13, the block is 16 + 1 + 13 = 30 high, so it
    // starts 15 above the row's centre. The text starts 28 past the inset left edge, which is the
    // 20-wide icon plus an 8 gap.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        // Without this the style would draw a focus frame over the hand-drawn content.
        background.state &= ~QStyle::State_HasFocus;
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QRect area = option.rect.adjusted(6, 0, -4, 0);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter, QRect(area.left(), area.center().y() - 8, 20, 16));
        const QFont caption = Style::font(Style::TextStyle::caption);
        const QFontMetrics nameMetrics(option.font);
        const QFontMetrics captionMetrics(caption);
        const int textLeft = area.left() + 28;
        const int top = area.center().y() - (nameMetrics.height() + 1 + captionMetrics.height()) / 2;
        // The caption font and pens set below are undone by restore, so the painter goes back to
        // the view unchanged.
        painter->save();
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(
            QRect(textLeft, top, area.right() - textLeft, nameMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, area.right() - textLeft));
        painter->setFont(caption);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Style::secondary());
        painter->drawText(
            QRect(textLeft, top + nameMetrics.height() + 1, area.right() - textLeft, captionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(ProfilesListModel::captionRole).toString());
        painter->restore();
    }
};

// A sunken separator line whose direction is given by the shape, HLine or VLine.
QFrame* line(QFrame::Shape shape, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

}  // namespace

ProfilesPage::ProfilesPage(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The profile column.
    auto* column = new QWidget(this);
    column->setFixedWidth(250);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    listModel = new ProfilesListModel(model, this);
    list = new QTableView(column);
    list->setModel(listModel);
    list->setItemDelegateForColumn(ProfilesListModel::profile, new ProfileRowDelegate(list));
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(false);
    list->setFrameShape(QFrame::NoFrame);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for the name, the caption and 14 of padding. With a font height of 16, each row is 46
    // high.
    list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() * 2 + 14);
    list->horizontalHeader()->setSectionResizeMode(ProfilesListModel::profile, QHeaderView::Stretch);
    list->horizontalHeader()->setSectionResizeMode(ProfilesListModel::on, QHeaderView::Fixed);
    // The switch column is fixed at 36, and the profile column stretches over the rest of the 250
    // width.
    list->horizontalHeader()->resizeSection(ProfilesListModel::on, 36);
    columnLayout->addWidget(list, 1);
    columnLayout->addWidget(line(QFrame::HLine, column));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 8, 8, 8);
    auto* newProfile = new QToolButton(column);
    newProfile->setText(tr("New Profile"));
    newProfile->setIcon(ferrowind::symbolIcon(QStringLiteral("plus")));
    newProfile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newProfile->setAutoRaise(true);
    // Clicking the button opens the preset menu at once, because the button has no default action
    // of its own.
    newProfile->setPopupMode(QToolButton::InstantPopup);
    presets = new QMenu(newProfile);
    // The menu text is marked with QT_TR_NOOP and translated at tr(preset.item). The profile name
    // and symbol go to the model untranslated.
    const struct {
        const char* item;
        const char* name;
        const char* symbol;
    } presetTable[] = {{QT_TR_NOOP("Blank Profile"), "New Profile", "square.stack.3d.up"},
                       {QT_TR_NOOP("Block Distractions"), "Block distractions", "hand.raised"},
                       {QT_TR_NOOP("Local Dev"), "Local dev", "hammer"},
                       {QT_TR_NOOP("Staging"), "Staging", "server.rack"}};
    for (const auto& preset : presetTable) {
        // Copied so that the lambda holds its own name and symbol by value.
        const std::string presetName = preset.name;
        const std::string presetSymbol = preset.symbol;
        connect(presets->addAction(tr(preset.item)), &QAction::triggered, this,
                [this, presetName, presetSymbol] { this->model.addProfile(presetName, presetSymbol); });
    }
    newProfile->setMenu(presets);
    deleteProfile = new QToolButton(column);
    deleteProfile->setIcon(ferrowind::symbolIcon(QStringLiteral("minus")));
    deleteProfile->setAutoRaise(true);
    deleteProfile->setAccessibleName(tr("Delete profile"));
    deleteProfile->setToolTip(tr("Delete profile"));
    // Acts on the model's selected profile, not on a list row, and does nothing when no profile is
    // selected.
    connect(deleteProfile, &QToolButton::clicked, this, [this] {
        if (this->model.selectedProfile()) this->model.deleteProfile(*this->model.selectedProfile());
    });
    bottom->addWidget(newProfile);
    bottom->addStretch(1);
    bottom->addWidget(deleteProfile);
    columnLayout->addLayout(bottom);
    page->addWidget(column);
    page->addWidget(line(QFrame::VLine, this));

    // The detail: the selected profile's editor, or the empty state.
    detail = new QStackedWidget(this);
    page->addWidget(detail, 1);

    // The empty state must be added first (index 0) and the editor second (index 1), because
    // refresh and emptyText switch and test by these indexes.
    auto* empty = new QWidget(detail);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(Style::pagePadding, Style::pagePadding, Style::pagePadding,
                                    Style::pagePadding);
    emptyLayout->setSpacing(10);
    emptyLayout->addWidget(
        new PaneHeader(tr("Profiles"),
                       tr("Make a profile like “Block distractions” or “Local dev”, then switch "
                          "it on here or from the menu bar."),
                       empty));
    emptyLayout->addStretch(1);
    emptyLabel = Style::plainLabel(QString(), Style::TextStyle::body, empty);
    Style::setForeground(emptyLabel, Style::secondary());
    emptyLayout->addWidget(emptyLabel, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    detail->addWidget(empty);

    auto* editor = new QWidget(detail);
    auto* stack = new QVBoxLayout(editor);
    stack->setContentsMargins(Style::pagePadding, Style::pagePadding, Style::pagePadding, Style::pagePadding);
    stack->setSpacing(Style::pageSpacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    symbolButton = new QToolButton(editor);
    symbolButton->setPopupMode(QToolButton::InstantPopup);
    symbolButton->setAutoRaise(true);
    symbolButton->setIconSize(QSize(26, 26));
    symbolButton->setAccessibleName(tr("Profile symbol"));
    symbolChoices = new QMenu(symbolButton);
    // The action text is the raw symbol name, and choosing it sets that symbol on the profile
    // selected when it fires.
    for (const QString& symbol : symbols) {
        connect(symbolChoices->addAction(ferrowind::symbolIcon(symbol), symbol), &QAction::triggered, this,
                [this, symbol] {
                    if (this->model.selectedProfile()) {
                        this->model.setProfileSymbol(*this->model.selectedProfile(), symbol.toStdString());
                    }
                });
    }
    symbolButton->setMenu(symbolChoices);
    name = new QLineEdit(editor);
    name->setFrame(false);
    name->setPlaceholderText(tr("Name"));
    name->setAccessibleName(tr("Name"));
    name->setFont(Style::font(Style::TextStyle::title2, QFont::Bold));
    onBox = new QCheckBox(tr("On"), editor);
    header->addWidget(symbolButton);
    header->addWidget(name, 1);
    header->addWidget(onBox);
    stack->addLayout(header);
    explain = Style::plainLabel(QString(), Style::TextStyle::body, editor);
    explain->setWordWrap(true);
    Style::setForeground(explain, Style::secondary());
    stack->addWidget(explain);
    findingsCard = new Card(tr("Worth a look"), QStringLiteral("stethoscope"), Style::orange(), {}, editor);
    // The card is shown or hidden, and tinted, in refresh.
    issues = new IssueList({}, 6, findingsCard);
    findingsCard->contentLayout()->addWidget(issues);
    stack->addWidget(findingsCard);

    entriesModel = new ProfileEntriesModel(model, this);
    entries = new RowsTable(editor);
    entries->setModel(entriesModel);
    entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be picked, and they feed the kept selection through takeSelectionFromView.
    entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    entries->setContextMenuPolicy(Qt::CustomContextMenu);
    entries->setShowGrid(false);
    entries->setWordWrap(false);
    entries->setAlternatingRowColors(true);
    entries->verticalHeader()->hide();
    entries->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    entries->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* columns = entries->horizontalHeader();
    columns->setMinimumSectionSize(24);
    columns->setSectionResizeMode(ProfileEntriesModel::on, QHeaderView::Fixed);
    columns->resizeSection(ProfileEntriesModel::on, 34);
    columns->resizeSection(ProfileEntriesModel::address, 120);
    columns->resizeSection(ProfileEntriesModel::names, 260);
    columns->setSectionResizeMode(ProfileEntriesModel::comment, QHeaderView::Stretch);
    stack->addWidget(entries, 1);

    auto* blockCard = new Card(tr("Block sites"), QStringLiteral("hand.raised"), Style::accent(), {}, editor);
    auto* sitesRow = new QHBoxLayout;
    sites = new QLineEdit(blockCard);
    sites->setPlaceholderText(QStringLiteral("example.com, example.org"));
    sites->setAccessibleName(tr("Sites to block"));
    addSites = new QPushButton(tr("Add"), blockCard);
    sitesRow->addWidget(sites, 1);
    sitesRow->addWidget(addSites);
    blockCard->contentLayout()->addLayout(sitesRow);
    auto* sitesHelp = Style::plainLabel(tr("Each site gets a 0.0.0.0 line for its name and its www. name."),
                                        Style::TextStyle::caption, blockCard);
    Style::setForeground(sitesHelp, Style::secondary());
    blockCard->contentLayout()->addWidget(sitesHelp);
    stack->addWidget(blockCard);
    detail->addWidget(editor);

    // The toolbar gets lambdas rather than values, so each call reads the page's current entry
    // selection and the current selected profile.
    _toolbar = new HostsToolbar(
        model, [this] { return _selection.ids(); }, [this] { return this->model.selectedProfile(); }, this);

    // The list's selection is the model's selected profile.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set while selectListRow writes the model's choice into the list. Without this check,
        // that write would be sent back to the model as a new choice.
        if (applyingSelection) return;
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        // An empty list selection clears the model's selected profile.
        this->model.setSelectedProfile(
            rows.isEmpty() ? std::nullopt : std::optional<Uuid>(listModel->profileID(rows.first().row())));
    });
    // A reset rebuilds the rows and drops the view's selection, so the model's selected profile is
    // selected in the list again.
    connect(listModel, &QAbstractItemModel::modelReset, this, &ProfilesPage::selectListRow);
    // Records the new profile for following, mirrors it in the list, updates the toolbar and
    // queues a repaint of the detail.
    connect(&model, &AppModel::selectedProfileChanged, this, [this] {
        rememberSelected();
        selectListRow();
        _toolbar->refresh();
        scheduleRefresh();
    });
    connect(&model, &AppModel::profilesChanged, this, [this] {
        const std::optional<Uuid> selected = this->model.selectedProfile();
        // If the selected profile still exists, or none is selected, its name, place and content
        // are recorded afresh, since the change may have altered them.
        if (!selected || profileWithID(this->model, selected)) {
            rememberSelected();
        } else if (followed && followed->id == *selected) {
            // The operation under way may still choose the selection itself (Delete does).
            QTimer::singleShot(0, this, &ProfilesPage::followSelected);
        }
        // After the rows: what is highlighted and the selection end up the same.
        if (!_selection.ids().empty() && _selection.carry(profileEntries())) {
            // The view is brought in line with the kept selection only when an entry selection
            // exists and carry returns true.
            restoreSelection();
            _toolbar->refresh();
        }
        scheduleRefresh();
    });
    // Findings can change without a profile change, and the findings card depends on them.
    connect(&HostsStatus::of(model), &HostsStatus::changed, this, &ProfilesPage::scheduleRefresh);

    // textEdited fires only for user edits, so refresh's setText does not send the name back. Each
    // keystroke renames the profile.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (this->model.selectedProfile())
            this->model.setProfileName(*this->model.selectedProfile(), text.toStdString());
    });
    // clicked, unlike toggled, is not emitted by refresh's setChecked, so only user clicks change
    // the profile.
    connect(onBox, &QCheckBox::clicked, this, [this](bool checked) {
        if (this->model.selectedProfile())
            this->model.setProfileEnabled(*this->model.selectedProfile(), checked);
    });

    // After the entry rows are rebuilt, the kept selection is highlighted again.
    connect(entriesModel, &QAbstractItemModel::modelReset, this, &ProfilesPage::restoreSelection);
    connect(entries->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ProfilesPage::takeSelectionFromView);
    // The entry is edited in the context of the currently selected profile.
    connect(entries, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            this->model.editEntry(entriesModel->entryID(index.row()), this->model.selectedProfile());
    });
    connect(entries, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click below the last row gives an empty set, so contextMenu returns nullptr and no
        // menu appears. WA_DeleteOnClose frees the menu once it closes.
        if (QMenu* menu = contextMenu(contextSet(entries->indexAt(pos).row()), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(entries->viewport()->mapToGlobal(pos));
        }
    });

    connect(sites, &QLineEdit::returnPressed, this, &ProfilesPage::submitSites);
    connect(addSites, &QPushButton::clicked, this, &ProfilesPage::submitSites);
    // Add is enabled only when the text has something besides spaces and tabs. For example, "  \t"
    // leaves it disabled, while " a.com" enables it.
    connect(sites, &QLineEdit::textChanged, this, [this](const QString& text) {
        QString blank = text;
        blank.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
        addSites->setEnabled(!blank.isEmpty());
    });
    // Empty text emits no textChanged, so the button's starting state is set here.
    addSites->setEnabled(false);

    // Brings the list and the detail up to date for whatever the model already holds.
    selectListRow();
    refresh();
}

QList<QAction*> ProfilesPage::toolbarActions() const {
    return _toolbar->actions();
}

// When the page appears with nothing selected, the first profile is selected through the model.
// The usual selectedProfileChanged path then updates the list and the detail.
void ProfilesPage::showEvent(QShowEvent* event) {
    if (!model.selectedProfile() && !model.profiles().empty())
        model.setSelectedProfile(model.profiles().front().id);
    QWidget::showEvent(event);
}

// Several model signals of one operation (and each keystroke in the name) repaint the detail
// once, when the event loop next turns.
void ProfilesPage::scheduleRefresh() {
    // A refresh is already queued, so further calls in the same turn add nothing. The queued
    // lambda checks the flag because a direct refresh() clears it first, and the queued call then
    // does nothing.
    if (refreshPending) return;
    refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending) refresh();
    });
}

void ProfilesPage::refresh() {
    refreshPending = false;
    // Null when nothing is selected, or when the selected id is no longer among the profiles, as
    // in the moment before followSelected runs.
    const HostsProfile* profile = profileWithID(model, model.selectedProfile());
    // Enabled on any selected id, even one that no longer names an existing profile.
    deleteProfile->setEnabled(model.selectedProfile().has_value());
    if (!profile) {
        // Before the load there may well be profiles on disk.
        emptyLabel->setText(!model.loaded()            ? QString()
                            : model.profiles().empty() ? tr("No profiles yet. Press New Profile.")
                                                       : tr("Select a profile."));
        detail->setCurrentIndex(0);
        return;
    }
    detail->setCurrentIndex(1);
    symbolButton->setIcon(ferrowind::symbolIcon(QString::fromStdString(profile->symbol)));
    symbolButton->setProperty("symbol", QString::fromStdString(profile->symbol));
    const QString profileName = QString::fromStdString(profile->name);
    // Left alone when unchanged, so that typing in the field, which renames the profile and leads
    // back here, does not reset the text or move the cursor.
    if (name->text() != profileName) name->setText(profileName);
    onBox->setChecked(profile->enabled);
    explain->setText(profile->enabled
                         ? tr("On: these lines are written at the end of /etc/hosts when you press Apply.")
                         : tr("Off: not in /etc/hosts. Switch it on here or from the menu bar."));

    // Findings about the profile by name, or about one of its entries.
    std::set<Uuid> own;
    for (const HostEntry& entry : profile->entries) own.insert(entry.id);
    std::vector<IssueMessage> messages;
    bool errors = false;
    for (const HostsIssue& issue : HostsStatus::of(model).findings()) {
        // The issue matches by profile name, so findings about another profile with the same name
        // are shown too, or by one of this profile's entry ids.
        const bool about = (issue.profile && *issue.profile == profile->name) ||
                           (issue.entryID && own.contains(*issue.entryID));
        if (!about) continue;
        const bool error = issue.level == HostsIssue::Level::error;
        errors = errors || error;
        messages.push_back({error, QString::fromStdString(issue.message)});
    }
    // Hidden when no finding applies. Red when any finding is an error, orange otherwise.
    findingsCard->setVisible(!messages.empty());
    findingsCard->setTint(errors ? Style::red() : Style::orange());
    issues->setMessages(std::move(messages));
}

QString ProfilesPage::emptyText() const {
    return detail->currentIndex() == 0 ? emptyLabel->text() : QString();
}

QString ProfilesPage::explanation() const {
    return explain->text();
}

QStringList ProfilesPage::findingTexts() const {
    // Empty when the card is hidden or the empty state is on top, even though the issue list may
    // still hold older messages.
    return findingsCard->isHidden() || detail->currentIndex() == 0 ? QStringList() : issues->shownTexts();
}

// Records the selected profile's id, name, zero-based place among profiles of that name, their
// count and its content key. With profiles A, B, A and the last one selected, place is 1 and
// namesakes is 2. Nothing is recorded when no existing profile is selected.
void ProfilesPage::rememberSelected() {
    followed.reset();
    const HostsProfile* profile = profileWithID(model, model.selectedProfile());
    if (!profile) return;
    followed = Followed{profile->id, profile->name, 0, 0, contentKey(*profile)};
    for (const HostsProfile& other : model.profiles()) {
        if (other.name != profile->name) continue;
        // Read before the increment, so place counts only the namesakes listed earlier.
        if (&other == profile) followed->place = followed->namesakes;
        ++followed->namesakes;
    }
}

// Starts from the entry count and folds in the hash of each entry's line text. A profile with no
// entries has key 0. Profiles with the same lines get the same key regardless of their ids.
std::size_t ProfilesPage::contentKey(const HostsProfile& profile) {
    std::size_t key = profile.entries.size();
    std::string line;
    for (const HostEntry& entry : profile.entries) {
        // appendLine appends, so the buffer is emptied for each entry.
        line.clear();
        entry.appendLine(line);
        quillfern::detail::hashCombine(key, std::hash<std::string>{}(line));
    }
    return key;
}

// A profile read again without a saved copy to take its id from comes back under a new one, and
// several such profiles may share a name. The page stays on the same one: the profile at the same
// place among those of its name while their number is unchanged, else the only one of that name
// with the same lines; with none, nothing is selected.
void ProfilesPage::followSelected() {
    const std::optional<Uuid> selected = model.selectedProfile();
    // Does nothing unless the followed id is still the selection and has gone from the profiles.
    // If something else chose a new selection in the meantime, as Delete does, that choice stands.
    if (!selected || !followed || followed->id != *selected || profileWithID(model, selected)) return;
    std::vector<const HostsProfile*> namesakes;
    for (const HostsProfile& profile : model.profiles()) {
        if (profile.name == followed->name) namesakes.push_back(&profile);
    }
    const HostsProfile* found = nullptr;
    if (namesakes.size() == followed->namesakes) {
        // The count is unchanged and place was below it, so the index is in range. With two
        // "Staging" profiles before and after and place 1, the second one is chosen.
        found = namesakes[followed->place];
    } else {
        // When the count differs, a profile is taken only if exactly one namesake has the same
        // content key. A second match, or no namesake at all, leaves found null, and the selection
        // is cleared.
        for (const HostsProfile* profile : namesakes) {
            if (contentKey(*profile) != followed->content) continue;
            if (found) {
                found = nullptr;
                break;
            }
            found = profile;
        }
    }
    model.setSelectedProfile(found ? std::optional<Uuid>(found->id) : std::nullopt);
}

void ProfilesPage::selectListRow() {
    applyingSelection = true;
    const std::optional<Uuid> selected = model.selectedProfile();
    const std::optional<int> row = selected ? listModel->rowOf(*selected) : std::nullopt;
    if (row) {
        // Selecting column 0 with the Rows flag selects the whole row, switch column included.
        list->selectionModel()->select(listModel->index(*row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        list->selectionModel()->clearSelection();
    }
    applyingSelection = false;
}

// Rebuilds allEntries on each call from every profile, in list order. The returned lambdas read
// allEntries through this, so they see whatever the latest call left there, and they point into
// the model's entries.
KeptSelection::Entries ProfilesPage::profileEntries() {
    allEntries.clear();
    for (const HostsProfile& profile : model.profiles()) {
        for (const HostEntry& entry : profile.entries) allEntries.push_back(&entry);
    }
    return {allEntries.size(), [this](std::size_t i) { return std::optional<Uuid>(allEntries[i]->id); },
            [this](std::size_t i) { return std::optional<HostEntry>(*allEntries[i]); }};
}

// Stores the given ids, highlights those among the shown rows and updates the toolbar.
void ProfilesPage::select(const std::set<Uuid>& ids) {
    _selection.set(ids, profileEntries());
    restoreSelection();
    _toolbar->refresh();
}

// Highlights each shown row whose entry id is kept, across all columns, and replaces the view's
// selection. Kept ids of other profiles have no row here but stay in _selection, which is how the
// selection survives a change of profile.
void ProfilesPage::restoreSelection() {
    applyingSelection = true;
    QItemSelection rows;
    for (int row = 0; row < entriesModel->rowCount(); ++row) {
        if (_selection.ids().contains(entriesModel->entryID(row))) {
            rows.select(entriesModel->index(row, 0),
                        entriesModel->index(row, ProfileEntriesModel::columnCount_ - 1));
        }
    }
    // applyingSelection is still set here, so the selectionChanged this emits does not overwrite
    // _selection.
    entries->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    applyingSelection = false;
}

// Replaces the kept selection with the entry ids of the rows now highlighted in the view.
void ProfilesPage::takeSelectionFromView() {
    if (applyingSelection) return;
    std::set<Uuid> ids;
    for (const QModelIndex& index : entries->selectionModel()->selectedRows())
        ids.insert(entriesModel->entryID(index.row()));
    _selection.set(std::move(ids), profileEntries());
    _toolbar->refresh();
}

// A row outside the table gives nothing. A right-click on a highlighted row acts on the whole
// selection, and on any other row it acts on that row alone, without changing the selection.
std::set<Uuid> ProfilesPage::contextSet(int row) const {
    if (row < 0 || row >= entriesModel->rowCount()) return {};
    const Uuid id = entriesModel->entryID(row);
    if (_selection.ids().contains(id)) return _selection.ids();
    return {id};
}

// Returns nullptr for no ids, otherwise a menu owned by parent. Edit is offered only for a single
// id, and Delete for all of them. Both act on the profile selected when the menu was built, not
// when the action fires.
QMenu* ProfilesPage::contextMenu(const std::set<Uuid>& ids, QWidget* parent) {
    if (ids.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    const std::optional<Uuid> profile = model.selectedProfile();
    if (ids.size() == 1) {
        const Uuid id = *ids.begin();
        connect(menu->addAction(tr("Edit…")), &QAction::triggered, this,
                [this, id, profile] { model.editEntry(id, profile); });
    }
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this,
            [this, ids, profile] { model.deleteEntries(ids, profile); });
    return menu;
}

void ProfilesPage::submitSites() {
    // The raw text goes to the model for parsing. The field is cleared even when no profile is
    // selected.
    if (model.selectedProfile()) model.addBlockedSites(sites->text(), *model.selectedProfile());
    sites->clear();
}

}  // namespace quillfern
