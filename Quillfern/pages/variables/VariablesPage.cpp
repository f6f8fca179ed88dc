/*
 * Lays out the Variables page in a scroll area and keeps each part in step with the model: the
 * ~/.zprofile card, the rule findings card, the variables table, and the shell and agent previews.
 * The page owns the selection as a set of variable ids. Selection changes in the view are copied
 * into that set, and after each model reset the set is pruned and pushed back into the view. A
 * flag stops that push from echoing back into the set. The toolbar reads the set through a
 * callback and is refreshed whenever it changes. A delegate on the value column draws an eye and
 * flips a row's reveal when the eye is clicked.
 */
#include "pages/variables/VariablesPage.hpp"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "components/Card.hpp"
#include "components/CodeBox.hpp"
#include "components/IssueList.hpp"
#include "components/PaneHeader.hpp"
#include "components/RowsTable.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/variables/EnvPreviews.hpp"
#include "pages/variables/EnvToolbar.hpp"
#include "pages/variables/VariablesTableModel.hpp"
#include "quillfern/EnvAgent.hpp"
#include "quillfern/EnvCheck.hpp"

namespace quillfern {

namespace {

// Side of the square eye icon, in pixels.
constexpr int eyeSize = 16;
// Gap between the value text and the eye, in pixels.
constexpr int cellSpacing = 6;

// The value cell: the text on one line, cut in the middle, then the eye of a hidden value.
class ValueDelegate : public QStyledItemDelegate {
public:
    ValueDelegate(VariablesTableModel* rows, QObject* parent) : QStyledItemDelegate(parent), rows(rows) {}

    // Places the eye right after the text, but never past the room left in the cell after 8 px of
    // padding, the eye and the gap. For a 200 px cell the room is 200 - 8 - 16 - 6 = 170. Text 100
    // px wide then puts the eye at left + 4 + 100 + 6, and text 300 px wide clamps it to left + 4
    // + 170 + 6.
    static QRect eyeRect(const QStyleOptionViewItem& option, const QString& shown, const QFont& font) {
        const int textWidth = QFontMetrics(font).horizontalAdvance(shown);
        const int room = option.rect.width() - 8 - eyeSize - cellSpacing;
        const int left = option.rect.left() + 4 + std::min(textWidth, std::max(0, room)) + cellSpacing;
        return QRect(left, option.rect.center().y() - eyeSize / 2, eyeSize, eyeSize);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString symbol = index.data(VariablesTableModel::SymbolRole).toString();
        // Cells whose SymbolRole is empty get the default painting with no eye.
        if (symbol.isEmpty()) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        // Text cut to leave room for the eye.
        const QString shown = opt.text;
        const QRect eye = eyeRect(opt, shown, opt.font);
        // With the text cleared, the style draws the background, selection and focus alone, and
        // the text is then drawn by hand in the narrowed rect.
        opt.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        painter->save();
        painter->setFont(opt.font);
        // Selected rows use the highlighted text colour. Otherwise the model's ForegroundRole
        // colour is used when it is valid, and the palette's text colour when it is not.
        const QColor colour = (opt.state & QStyle::State_Selected)
                                  ? opt.palette.color(QPalette::HighlightedText)
                              : index.data(Qt::ForegroundRole).value<QColor>().isValid()
                                  ? index.data(Qt::ForegroundRole).value<QColor>()
                                  : opt.palette.color(QPalette::Text);
        painter->setPen(colour);
        // The text rect ends one gap before the eye, so the elided text never runs under it.
        const QRect textRect(opt.rect.left() + 4, opt.rect.top(),
                             eye.left() - cellSpacing - opt.rect.left() - 4, opt.rect.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(opt.font).elidedText(shown, Qt::ElideMiddle, textRect.width()));
        ferrowind::symbolIcon(symbol, Style::secondary()).paint(painter, eye);
        painter->restore();
    }

    // Whether a point of the view's viewport is on the eye of that cell.
    bool onEye(const QAbstractItemView* view, const QModelIndex& index, const QPoint& at) const {
        if (index.data(VariablesTableModel::SymbolRole).toString().isEmpty()) return false;
        // No style option is available outside painting, so this rebuilds the one the view would
        // pass from the view and the cell's visual rect. The eye rect must match the one paint
        // uses, or hits would miss the drawn eye.
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.rect = view->visualRect(index);
        initStyleOption(&opt, index);
        return eyeRect(opt, opt.text, opt.font).contains(at);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // A double click's second release never reaches a delegate, so its second press counts:
        // a double click on the eye is two presses of it.
        if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) &&
            !index.data(VariablesTableModel::SymbolRole).toString().isEmpty()) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A click on the eye flips that row's reveal and consumes the event; a click anywhere
            // else goes to the base class.
            if (eyeRect(opt, opt.text, opt.font).contains(mouse->position().toPoint())) {
                rows->flipRevealed(index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    VariablesTableModel* rows;
};

// Remembers where the last double click on a view's viewport landed: the view's signal gives the
// cell, not the point.
class DoubleClickSpot : public QObject {
public:
    using QObject::QObject;
    QPoint at;

protected:
    // Records the point and returns the base result, so the event still reaches the view.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick)
            at = static_cast<QMouseEvent*>(event)->position().toPoint();
        return QObject::eventFilter(watched, event);
    }
};

// Builds the secondary-coloured, word-wrapped caption used under both previews.
QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = Style::plainLabel(text, Style::TextStyle::caption, parent);
    Style::setForeground(label, Style::secondary());
    label->setWordWrap(true);
    return label;
}

}  // namespace

VariablesPage::VariablesPage(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(14);
    page->setAlignment(Qt::AlignTop);

    page->addWidget(new PaneHeader(
        tr("Variables"),
        tr("Set variables once for the apps you open from the Dock or Finder (Xcode, VS Code, Docker) and "
           "for Terminal. Press Apply to write them; apps opened afterwards see them."),
        content));

    _zprofileCard = new Card(tr("~/.zprofile needs a look"), QStringLiteral("exclamationmark.triangle"),
                             Style::red(), {}, content);
    zprofileText = Style::plainLabel(QString(), Style::TextStyle::body, _zprofileCard);
    zprofileText->setWordWrap(true);
    _zprofileCard->contentLayout()->addWidget(zprofileText);
    page->addWidget(_zprofileCard);

    _problemsCard =
        new Card(tr("Fix before applying"), QStringLiteral("stethoscope"), Style::red(), {}, content);
    issues = new IssueList({}, 6, _problemsCard);
    _problemsCard->contentLayout()->addWidget(issues);
    page->addWidget(_problemsCard);

    auto* table = new RowsTable(content);
    // Delete requests from the table go through deleteSelection, so they act on the page's id set.
    table->deleteRequested = [this] { deleteSelection(); };
    _table = table;
    tableModel = new VariablesTableModel(model, this);
    _table->setModel(tableModel);
    // The delegate is parented to the table and handles only the value column.
    auto* valueDelegate = new ValueDelegate(tableModel, _table);
    _table->setItemDelegateForColumn(VariablesTableModel::value, valueDelegate);
    auto* doubleClick = new DoubleClickSpot(_table);
    // The filter sits on the viewport, where the mouse events land, so the recorded point is in
    // the same coordinates as visualRect.
    _table->viewport()->installEventFilter(doubleClick);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; a double click opens the editor sheet instead.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setDragEnabled(false);
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    _table->setShowGrid(false);
    _table->setWordWrap(false);
    _table->setTextElideMode(Qt::ElideMiddle);
    _table->setAlternatingRowColors(true);
    _table->setMinimumHeight(220);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row has a fixed height of one text line plus 10 px.
    _table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    QHeaderView* header = _table->horizontalHeader();
    header->setMinimumSectionSize(34);
    header->setStretchLastSection(false);
    // Value stretches to take the leftover width. Name and seeNow can be resized by the user, and
    // the other columns keep fixed widths.
    header->setSectionResizeMode(VariablesTableModel::on, QHeaderView::Fixed);
    header->resizeSection(VariablesTableModel::on, 34);
    header->setSectionResizeMode(VariablesTableModel::name, QHeaderView::Interactive);
    header->resizeSection(VariablesTableModel::name, 160);
    header->setSectionResizeMode(VariablesTableModel::value, QHeaderView::Stretch);
    header->setSectionResizeMode(VariablesTableModel::apps, QHeaderView::Fixed);
    header->resizeSection(VariablesTableModel::apps, 44);
    header->setSectionResizeMode(VariablesTableModel::shells, QHeaderView::Fixed);
    header->resizeSection(VariablesTableModel::shells, 48);
    header->setSectionResizeMode(VariablesTableModel::seeNow, QHeaderView::Interactive);
    header->resizeSection(VariablesTableModel::seeNow, 110);
    page->addWidget(_table, 1);

    auto* previews = new QHBoxLayout;
    previews->setSpacing(14);
    auto* shellCard = new Card(tr("For shells: ~/.zprofile block"), QStringLiteral("terminal"),
                               Style::accent(), {}, content);
    _shellPreview = new CodeBox(QString(), shellCard);
    shellCard->contentLayout()->addWidget(_shellPreview);
    shellCard->contentLayout()->addWidget(
        caption(tr("Only these lines are ever changed; the rest of ~/.zprofile stays as you wrote it. New "
                   "Terminal windows pick it up."),
                shellCard));
    auto* agentCard =
        new Card(tr("For apps: login agent"), QStringLiteral("macwindow"), Style::accent(), {}, content);
    _agentPreview = new CodeBox(QString(), agentCard);
    agentCard->contentLayout()->addWidget(_agentPreview);
    agentCard->contentLayout()->addWidget(
        caption(QStringLiteral("~/Library/LaunchAgents/") +
                    QString::fromUtf8(EnvAgent::fileName.data(), EnvAgent::fileName.size()) +
                    tr(" runs these at every login; Apply also runs them now. Apps already open keep their "
                       "old values until reopened."),
                agentCard));
    // Long generated lines wrap inside the card rather than widening the page.
    shellCard->setMinimumWidth(1);
    agentCard->setMinimumWidth(1);
    previews->addWidget(shellCard, 1, Qt::AlignTop);
    previews->addWidget(agentCard, 1, Qt::AlignTop);
    page->addLayout(previews);

    // The callback returns _selection as it is when an action fires, not a copy taken now.
    _toolbar = new EnvToolbar(
        model, [this] { return _selection; }, this);

    // After a reset, rows may have moved or gone, so the id set is mapped back onto the new rows.
    connect(tableModel, &QAbstractItemModel::modelReset, this, &VariablesPage::restoreSelection);
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VariablesPage::takeSelectionFromView);
    connect(_table, &QTableView::doubleClicked, this,
            [this, valueDelegate, doubleClick](const QModelIndex& index) {
                // A double click on the eye is the eye pressed twice, not an edit.
                if (!index.isValid()) return;
                if (index.column() == VariablesTableModel::value &&
                    valueDelegate->onEye(_table, index, doubleClick->at))
                    return;
                // Through contextSet, a double click on a selected row edits the first selected
                // variable in list order, and a double click on an unselected row edits only that
                // row.
                editFirst(contextSet(index.row()));
            });
    connect(_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const std::set<std::string> ids = contextSet(_table->indexAt(pos).row());
        // A click off the rows gives an empty set and therefore no menu; the menu deletes itself
        // once closed.
        if (QMenu* menu = contextMenu(ids, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(_table->viewport()->mapToGlobal(pos));
        }
    });
    connect(&model, &AppModel::zprofileProblemChanged, this, &VariablesPage::updateZprofileProblem);
    // A settings change can alter both the findings and the previews, while a reveal or load
    // change affects only the previews.
    connect(&model, &AppModel::envConfigChanged, this, [this] {
        updateProblems();
        updatePreviews();
    });
    connect(&model, &AppModel::revealedChanged, this, &VariablesPage::updatePreviews);
    connect(&model, &AppModel::loadedChanged, this, &VariablesPage::updatePreviews);

    updateZprofileProblem();
    updateProblems();
    updatePreviews();
}

QList<QAction*> VariablesPage::toolbarActions() const {
    return _toolbar->actions();
}

void VariablesPage::updateZprofileProblem() {
    // The card shows only while the model reports a problem, and its text is cleared when there is
    // none.
    _zprofileCard->setVisible(model.zprofileProblem().has_value());
    zprofileText->setText(model.zprofileProblem().value_or(QString()));
}

void VariablesPage::updateProblems() {
    std::vector<IssueMessage> messages;
    for (const std::string& issue : EnvCheck::issues(model.envConfig().variables)) {
        messages.push_back({true, QString::fromStdString(issue)});
    }
    // The card hides when there are no findings.
    _problemsCard->setVisible(!messages.empty());
    issues->setMessages(std::move(messages));
}

void VariablesPage::updatePreviews() {
    // Before the load the settings are a placeholder: the boxes would say "(nothing)" of them.
    _shellPreview->setVisible(model.loaded());
    _agentPreview->setVisible(model.loaded());
    // The model's revealed set is passed in, which is why revealedChanged re-runs this method:
    // revealing a value in the table also changes the shell preview.
    _shellPreview->setText(EnvPreviews::shellBlock(model.envConfig(), model.revealed()));
    _agentPreview->setText(EnvPreviews::agent(model.envConfig()));
}

void VariablesPage::select(const std::set<std::string>& ids) {
    // Ids that match no row are dropped by restoreSelection.
    _selection = ids;
    restoreSelection();
    _toolbar->refresh();
}

void VariablesPage::restoreSelection() {
    // Rows that are gone leave the selection.
    std::erase_if(_selection, [this](const std::string& id) { return !tableModel->rowOf(id); });
    // This flag is set while the view's selection is written, so takeSelectionFromView ignores the
    // selectionChanged signal this emits and does not rebuild the set from the view.
    applyingSelection = true;
    QItemSelection rows;
    for (const std::string& id : _selection) {
        const int row = *tableModel->rowOf(id);
        // Each row is selected from column 0 through columnCount_ - 1, as a full-row selection.
        rows.select(tableModel->index(row, 0), tableModel->index(row, VariablesTableModel::columnCount_ - 1));
    }
    _table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    applyingSelection = false;
    // Refreshes the toolbar because pruning may have shrunk the set.
    _toolbar->refresh();
}

void VariablesPage::takeSelectionFromView() {
    if (applyingSelection) return;
    std::set<std::string> ids;
    for (const QItemSelectionRange& range : _table->selectionModel()->selection()) {
        // Walks each selected range row by row; a row covered by several ranges is stored once
        // because ids is a set.
        for (int row = range.top(); row <= range.bottom(); ++row) ids.insert(tableModel->variableID(row));
    }
    _selection = std::move(ids);
    _toolbar->refresh();
}

std::set<std::string> VariablesPage::contextSet(int row) const {
    // A row outside the table, such as the -1 that indexAt gives on empty space, yields an empty
    // set.
    if (row < 0 || row >= tableModel->rowCount()) return {};
    const std::string& id = tableModel->variableID(row);
    // With A and B selected, a right-click on B gives {A, B} and a right-click on C gives {C}.
    if (_selection.contains(id)) return _selection;
    return {id};
}

QMenu* VariablesPage::contextMenu(const std::set<std::string>& ids, QWidget* parent) {
    if (ids.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    // Edit is offered only for a single variable, and Delete for any non-empty set.
    if (ids.size() == 1) {
        const std::string id = *ids.begin();
        connect(menu->addAction(tr("Edit…")), &QAction::triggered, this,
                [this, id] { model.editVariable(id); });
    }
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this,
            [this, ids] { model.deleteVariables(ids); });
    return menu;
}

void VariablesPage::editFirst(const std::set<std::string>& ids) {
    for (int row = 0; row < tableModel->rowCount(); ++row) {
        // Rows are scanned in table order because a set of ids is ordered by string, not by list
        // position; only the first match is edited.
        if (ids.contains(tableModel->variableID(row))) {
            model.editVariable(tableModel->variableID(row));
            return;
        }
    }
}

void VariablesPage::deleteSelection() {
    // Unlike the toolbar's Delete, this passes the selection to the model even when it is empty.
    model.deleteVariables(_selection);
}

}  // namespace quillfern
