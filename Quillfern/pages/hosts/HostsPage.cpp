/*
 * Builds the Hosts File page and keeps it in step with AppModel. The figures and the findings card
 * follow HostsStatus::changed, the line count follows the table model's refresh, and the
 * read-error card and profile chips follow their own model signals. The row selection is held in
 * _selection as entry ids rather than row numbers. restoreSelection pushes those ids into the
 * view, and takeSelectionFromView pulls the user's changes back, with applyingSelection stopping
 * the two from feeding each other. The context menu, double-click and the Delete key all become
 * AppModel calls on those ids.
 */
#include "pages/hosts/HostsPage.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "components/Card.hpp"
#include "components/Chip.hpp"
#include "components/IssueList.hpp"
#include "components/PaneHeader.hpp"
#include "components/RowsTable.hpp"
#include "components/Stat.hpp"
#include "components/Style.hpp"
#include "pages/hosts/HostsTableModel.hpp"
#include "pages/hosts/HostsToolbar.hpp"
#include "pages/hosts/InvalidLinesView.hpp"

namespace quillfern {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

HostsPage::HostsPage(AppModel& model, QWidget* parent)
    : QWidget(parent), model(model), status(HostsStatus::of(model)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(Style::pagePadding, Style::pagePadding, Style::pagePadding, Style::pagePadding);
    page->setSpacing(Style::pageSpacing);

    page->addWidget(
        new PaneHeader(tr("Hosts File"),
                       tr("/etc/hosts as rows. Turn a line off to keep it without using it. Changes are "
                          "saved when you press Apply; a backup is made first and the DNS cache is "
                          "flushed after."),
                       this));

    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    // The four figures start with empty values, and updateFigures fills them only once the model
    // is loaded.
    linesOn = new Stat(QString(), tr("Lines on"), Style::accent(), this);
    turnedOff = new Stat(QString(), tr("Turned off"), Style::secondary(), this);
    profilesOn = new Stat(QString(), tr("Profiles on"), Style::green(), this);
    problems = new Stat(QString(), tr("Problems"), Style::secondary(), this);
    for (Stat* stat : {linesOn, turnedOff, profilesOn, problems}) figures->addWidget(stat);
    page->addLayout(figures);

    readErrorCard = new Card(tr("Couldn't read the hosts file"), QStringLiteral("exclamationmark.triangle"),
                             Style::red(), {}, this);
    readErrorText = Style::plainLabel(QString(), Style::TextStyle::body, readErrorCard);
    readErrorText->setWordWrap(true);
    readErrorCard->contentLayout()->addWidget(readErrorText);
    page->addWidget(readErrorCard);

    problemsCard = new Card(tr("Worth a look"), QStringLiteral("stethoscope"), Style::orange(), {}, this);
    issues = new IssueList({}, 6, problemsCard);
    problemsCard->contentLayout()->addWidget(issues);
    // The divider and the invalid-lines view share one container, so both hide together when there
    // are no invalid lines.
    invalidPart = new QWidget(problemsCard);
    auto* invalidLayout = new QVBoxLayout(invalidPart);
    invalidLayout->setContentsMargins(0, 0, 0, 0);
    invalidLayout->addWidget(divider(invalidPart));
    invalidLines = new InvalidLinesView(model, invalidPart);
    invalidLayout->addWidget(invalidLines);
    problemsCard->contentLayout()->addWidget(invalidPart);
    page->addWidget(problemsCard);

    auto* searchRow = new QHBoxLayout;
    count = Style::plainLabel(QString(), Style::TextStyle::body, this);
    Style::setForeground(count, Style::secondary());
    find = new QLineEdit(this);
    find->setPlaceholderText(tr("Find an address or name"));
    find->setAccessibleName(tr("Find"));
    find->setClearButtonEnabled(true);
    find->setFixedWidth(240);
    // The field takes the model's search before textChanged is connected below, so this first
    // setText does not call setSearch back.
    find->setText(model.search());
    searchRow->addWidget(count);
    searchRow->addStretch(1);
    searchRow->addWidget(find);
    page->addLayout(searchRow);

    auto* table = new RowsTable(this);
    // The Delete key acts on the kept id set rather than on the view's current rows.
    table->deleteRequested = [this] { deleteSelection(); };
    _table = table;
    tableModel = new HostsTableModel(model, this);
    _table->setModel(tableModel);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    _table->setShowGrid(false);
    _table->setWordWrap(false);
    _table->setAlternatingRowColors(true);
    _table->setMinimumHeight(150);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // On is fixed at 34 and mark at 24. Address and names start at 140 and 300 and can be resized
    // by the user, and comment stretches to fill. With stretchLastSection off, the mark column
    // keeps its width at the right edge.
    QHeaderView* header = _table->horizontalHeader();
    header->setMinimumSectionSize(24);
    header->setSectionResizeMode(HostsTableModel::on, QHeaderView::Fixed);
    header->resizeSection(HostsTableModel::on, 34);
    header->setSectionResizeMode(HostsTableModel::address, QHeaderView::Interactive);
    header->resizeSection(HostsTableModel::address, 140);
    header->setSectionResizeMode(HostsTableModel::names, QHeaderView::Interactive);
    header->resizeSection(HostsTableModel::names, 300);
    header->setSectionResizeMode(HostsTableModel::comment, QHeaderView::Stretch);
    header->setSectionResizeMode(HostsTableModel::mark, QHeaderView::Fixed);
    header->resizeSection(HostsTableModel::mark, 24);
    header->setStretchLastSection(false);
    page->addWidget(_table, 1);

    profilesRow = new QWidget(this);
    auto* profilesLayout = new QHBoxLayout(profilesRow);
    profilesLayout->setContentsMargins(0, 0, 0, 0);
    profilesLayout->setSpacing(6);
    auto* profilesLabel = Style::plainLabel(tr("Profiles:"), Style::TextStyle::callout, profilesRow);
    Style::setForeground(profilesLabel, Style::secondary());
    profilesLayout->addWidget(profilesLabel);
    chips = new QHBoxLayout;
    chips->setSpacing(6);
    profilesLayout->addLayout(chips);
    profilesLayout->addStretch(1);
    auto* editProfiles = new QPushButton(tr("Edit Profiles"), profilesRow);
    editProfiles->setFlat(true);
    editProfiles->setCursor(Qt::PointingHandCursor);
    editProfiles->setFont(Style::font(Style::TextStyle::callout));
    Style::setForeground(editProfiles, Style::accent());
    QPalette linkPalette = editProfiles->palette();
    linkPalette.setColor(QPalette::ButtonText, Style::accent());
    editProfiles->setPalette(linkPalette);
    connect(editProfiles, &QPushButton::clicked, this, [this] { this->model.setPane(Pane::profiles); });
    profilesLayout->addWidget(editProfiles);
    page->addWidget(profilesRow);

    // The toolbar reads the selection through the kept id set. Its second callback always gives an
    // empty optional, just as every model call on this page passes std::nullopt.
    _toolbar = new HostsToolbar(
        model, [this] { return _selection.ids(); }, [] { return std::optional<Uuid>(); }, this);

    connect(find, &QLineEdit::textChanged, this,
            [this](const QString& text) { this->model.setSearch(text); });
    connect(&model, &AppModel::searchChanged, this, [this] {
        // Only differing text is set. This breaks the loop textChanged → setSearch → searchChanged
        // → setText and leaves the cursor where the user is typing.
        if (find->text() != this->model.search()) find->setText(this->model.search());
    });
    connect(tableModel, &HostsTableModel::rowsRefreshed, this, &HostsPage::updateCount);
    // A reset drops the view's selection, so the kept ids reselect whichever of their rows are
    // still shown.
    connect(tableModel, &QAbstractItemModel::modelReset, this, &HostsPage::restoreSelection);
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HostsPage::takeSelectionFromView);
    connect(_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double-click on any cell opens the editor for that row's entry.
        if (index.isValid()) this->model.editEntry(tableModel->entryID(index.row()), std::nullopt);
    });
    connect(_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right-click on a selected row acts on the whole selection. A right-click on any other
        // row acts on that row alone and leaves the selection as it is.
        const std::set<Uuid> ids = contextSet(_table->indexAt(pos).row());
        if (QMenu* menu = contextMenu(ids, this)) {
            // A new menu is built for each right-click and deletes itself once closed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(_table->viewport()->mapToGlobal(pos));
        }
    });
    connect(&status, &HostsStatus::changed, this, [this] {
        updateFigures();
        updateFindings();
    });
    connect(&model, &AppModel::loadedChanged, this, &HostsPage::updateCount);
    connect(&model, &AppModel::readErrorChanged, this, &HostsPage::updateReadError);
    connect(&model, &AppModel::profilesChanged, this, &HostsPage::updateProfilesRow);
    connect(&model, &AppModel::docChanged, this, [this] {
        invalidPart->setVisible(invalidLines->lineCount() > 0);
        // After the rows: what is highlighted and the selection end up the same.
        if (_selection.carry(entries())) {
            restoreSelection();
            _toolbar->refresh();
        }
    });

    // All five updates run once now, so the page is right before the first signal arrives.
    updateFigures();
    updateFindings();
    updateCount();
    updateReadError();
    updateProfilesRow();
}

QList<QAction*> HostsPage::toolbarActions() const {
    return _toolbar->actions();
}

void HostsPage::updateFigures() {
    // Before the load the figures would count an empty file: they stay blank.
    if (!model.loaded()) return;
    linesOn->set(QString::number(status.entriesOn()), tr("Lines on"), Style::accent());
    turnedOff->set(QString::number(status.entriesOff()), tr("Turned off"), Style::secondary());
    // Shown as, for example, "2 of 5".
    profilesOn->set(QString::number(status.profilesOn()) + QStringLiteral(" of ") +
                        QString::number(status.profileCount()),
                    tr("Profiles on"), Style::green());
    const auto findings = status.findings().size();
    // Green when there are no findings, red when any finding is an error, and orange otherwise.
    // For example, 3 findings with 0 errors give orange and the label "Problems to look at".
    const QColor tint = findings == 0             ? Style::green()
                        : status.errorCount() > 0 ? Style::red()
                                                  : Style::orange();
    problems->set(QString::number(findings), findings == 0 ? tr("Problems") : tr("Problems to look at"),
                  tint);
}

void HostsPage::updateFindings() {
    if (!model.loaded()) {
        problemsCard->setVisible(false);
        return;
    }
    const auto& findings = status.findings();
    const bool errors = status.errorCount() > 0;
    std::vector<IssueMessage> messages;
    // The cap only limits how much is reserved up front; the vector still grows past 64 when there
    // are more findings.
    messages.reserve(std::min<std::size_t>(findings.size(), 64));
    for (const HostsIssue& issue : findings) {
        QString text = QString::fromStdString(issue.message);
        // A finding that comes from a profile is prefixed with that profile's name and ": ".
        if (issue.profile) text = QString::fromStdString(*issue.profile) + QStringLiteral(": ") + text;
        messages.push_back({issue.level == HostsIssue::Level::error, std::move(text)});
    }
    issues->setMessages(std::move(messages));
    // The title and the tint switch together on whether any finding is an error, and the card
    // stays hidden when there are no findings at all.
    problemsCard->setTitle(errors ? tr("Fix before saving") : tr("Worth a look"));
    problemsCard->setTint(errors ? Style::red() : Style::orange());
    problemsCard->setVisible(!findings.empty());
    invalidPart->setVisible(invalidLines->lineCount() > 0);
}

void HostsPage::updateCount() {
    if (!model.loaded()) {
        count->clear();
        return;
    }
    // Counts the table model's rows; the label calls them matching whenever a search is set.
    const qint64 rows = tableModel->rowCount();
    count->setText(model.search().isEmpty() ? countText(tr("%lld lines"), rows)
                                            : countText(tr("%lld matching"), rows));
}

void HostsPage::updateReadError() {
    // value_or clears the label once the error is gone, as well as hiding the card.
    readErrorCard->setVisible(model.readError().has_value());
    readErrorText->setText(model.readError().value_or(QString()));
}

// Builds the wanted (name, symbol, enabled) list and compares it with shownChips, so the chips are
// rebuilt only when one of these changes. The row is hidden when there are no profiles.
void HostsPage::updateProfilesRow() {
    std::vector<std::tuple<std::string, std::string, bool>> wanted;
    for (const HostsProfile& profile : model.profiles())
        wanted.emplace_back(profile.name, profile.symbol, profile.enabled);
    profilesRow->setVisible(!wanted.empty());
    if (wanted == shownChips) return;
    shownChips = std::move(wanted);
    // takeAt(0) until it returns null empties the layout. It only gives the items back, so both
    // the widget and the layout item are deleted here.
    while (QLayoutItem* item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [name, symbol, on] : shownChips) {
        chips->addWidget(new Chip(QString::fromStdString(name), QString::fromStdString(symbol),
                                  on ? Style::green() : Style::secondary(), profilesRow));
    }
}

// Gives KeptSelection the number of document lines and, for each index, a lookup of the line's
// entry id and its entry.
KeptSelection::Entries HostsPage::entries() const {
    const auto& lines = model.doc().lines;
    return {lines.size(), [&lines](std::size_t i) { return lines[i].entryID(); },
            [&lines](std::size_t i) { return lines[i].entry(); }};
}

// Used to set the selection from outside the view: the ids are stored, pushed into the table, and
// the toolbar is updated to match.
void HostsPage::select(const std::set<Uuid>& ids) {
    _selection.set(ids, entries());
    restoreSelection();
    _toolbar->refresh();
}

// Each run of consecutive selected rows becomes one range across all columns. For example, with
// rows 1, 2 and 4 of 5 selected, the ranges are 1–2 and 4–4. The flag stops the selectionChanged
// this causes from being read back as a user change.
void HostsPage::restoreSelection() {
    applyingSelection = true;
    QItemSelection rows;
    if (const std::set<Uuid>& selected = _selection.ids(); !selected.empty()) {
        const int total = tableModel->rowCount();
        int start = -1;
        // The loop goes one row past the end, where in is false, so a run that reaches the last
        // row is still closed.
        for (int row = 0; row <= total; ++row) {
            const bool in = row < total && selected.contains(tableModel->entryID(row));
            if (in && start < 0) start = row;
            if (!in && start >= 0) {
                rows.select(tableModel->index(start, 0),
                            tableModel->index(row - 1, HostsTableModel::columnCount_ - 1));
                start = -1;
            }
        }
    }
    // With an empty set, ClearAndSelect given no ranges just clears the view's selection.
    _table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    applyingSelection = false;
}

void HostsPage::takeSelectionFromView() {
    if (applyingSelection) return;
    std::set<Uuid> ids;
    // Every row of every range is taken, and a row covered twice counts once in the set.
    for (const QItemSelectionRange& range : _table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) ids.insert(tableModel->entryID(row));
    }
    _selection.set(std::move(ids), entries());
    _toolbar->refresh();
}

std::set<Uuid> HostsPage::contextSet(int row) const {
    // A click below the last row, or a row out of range, gives an empty set, and no menu appears.
    if (row < 0 || row >= tableModel->rowCount()) return {};
    const Uuid id = tableModel->entryID(row);
    if (_selection.ids().contains(id)) return _selection.ids();
    return {id};
}

QMenu* HostsPage::contextMenu(const std::set<Uuid>& ids, QWidget* parent) {
    if (ids.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    // Edit is offered only when exactly one entry is targeted.
    if (ids.size() == 1) {
        const Uuid id = *ids.begin();
        connect(menu->addAction(tr("Edit…")), &QAction::triggered, this,
                [this, id] { model.editEntry(id, std::nullopt); });
    }
    connect(menu->addAction(tr("Turn On")), &QAction::triggered, this,
            [this, ids] { model.setEntriesEnabled(ids, true, std::nullopt); });
    connect(menu->addAction(tr("Turn Off")), &QAction::triggered, this,
            [this, ids] { model.setEntriesEnabled(ids, false, std::nullopt); });
    menu->addSeparator();
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this,
            [this, ids] { model.deleteEntries(ids, std::nullopt); });
    return menu;
}

void HostsPage::deleteSelection() {
    // Deletes the kept ids, which can include entries that the current search hides from the
    // table.
    model.deleteEntries(_selection.ids(), std::nullopt);
}

}  // namespace quillfern
