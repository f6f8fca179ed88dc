/*
 * Shows the document's invalid lines in a two-column table: the raw text, and a painted "Remove
 * Line" button. On every docChanged, refresh rebuilds the id and text list from
 * model.invalidLines, and the inner model resets only when that list differs. A click in the
 * button column calls removeRow, which asks the model to remove that line by its id. The view's
 * height is fixed from sizeHint after each refresh, so it grows up to five rows.
 */
#include "pages/hosts/InvalidLinesView.hpp"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "AppModel.hpp"
#include "components/Style.hpp"

namespace quillfern {

// A table over a copied list of id and raw-text pairs: column 0 holds the text, column 1 the
// button label.
class InvalidLinesModel : public QAbstractTableModel {
public:
    struct Line {
        Uuid id;
        QString raw;
        bool operator==(const Line&) const = default;
    };

    void set(std::vector<Line> fresh) {
        // An unchanged list skips the reset, so a document change elsewhere leaves these rows
        // alone.
        if (fresh == lines) return;
        beginResetModel();
        lines = std::move(fresh);
        endResetModel();
    }
    const std::vector<Line>& all() const { return lines; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (index.column() == 0) {
            // The tooltip carries the full line, since the cell elides long text.
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return lines[index.row()].raw;
            if (role == Qt::FontRole) return Style::monospaced(Style::TextStyle::callout);
        } else if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            // Uses the HostsPage translation context, the same string the constructor measures for
            // the button column's width.
            return QCoreApplication::translate("quillfern::HostsPage", "Remove Line");
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Cells are enabled but not selectable or editable, so clicks still reach the view.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    std::vector<Line> lines;
};

namespace {

// Paints the second column as a push button.
class ButtonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionButton button;
        // Inset by 2 pixels on each side of the cell.
        button.rect = option.rect.adjusted(2, 2, -2, -2);
        button.text = index.data().toString();
        // Always drawn enabled and raised; no pressed state is painted.
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.palette = option.palette;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize text = option.fontMetrics.size(Qt::TextSingleLine, index.data().toString());
        return {text.width() + 24, text.height() + 10};
    }
};

}  // namespace

InvalidLinesView::InvalidLinesView(AppModel& model, QWidget* parent)
    : QTableView(parent), model(model), lines(new InvalidLinesModel) {
    // Created without a parent, then owned by the view.
    lines->setParent(this);
    setModel(lines);
    setItemDelegateForColumn(1, new ButtonDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of the font's height plus 14, which sizeHint multiplies by the row count.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 14);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The button column is the label's width plus 36 pixels.
    horizontalHeader()->resizeSection(1, fontMetrics().horizontalAdvance(QCoreApplication::translate(
                                             "quillfern::HostsPage", "Remove Line")) +
                                             36);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Only clicks in the button column remove a line.
        if (index.column() == 1) removeRow(index.row());
    });
    connect(&model, &AppModel::docChanged, this, &InvalidLinesView::refresh);
    refresh();
}

void InvalidLinesView::refresh() {
    std::vector<InvalidLinesModel::Line> fresh;
    for (const HostsLine& line : model.invalidLines()) {
        // The raw bytes are decoded as UTF-8 with an explicit length, so they need no terminator.
        fresh.push_back({line.id(), QString::fromUtf8(line.raw().data(), qsizetype(line.raw().size()))});
    }
    lines->set(std::move(fresh));
    setFixedHeight(sizeHint().height());
}

int InvalidLinesView::lineCount() const {
    return lines->rowCount();
}

QString InvalidLinesView::rawText(int row) const {
    // Precondition: row is in range; this is not checked.
    return lines->all()[row].raw;
}

void InvalidLinesView::removeRow(int row) {
    // Out-of-range rows are ignored.
    if (row < 0 || row >= lineCount()) return;
    model.removeLine(lines->all()[row].id);
}

QSize InvalidLinesView::sizeHint() const {
    const int shown = std::min(lineCount(), 5);
    // Eight lines give five rows of height, and zero lines give a height of 2.
    return {QTableView::sizeHint().width(), shown * verticalHeader()->defaultSectionSize() + 2};
}

}  // namespace quillfern
