/*
 * Presents the search-matching entry lines of the model's document as table rows, keeping only
 * their positions from filteredLineIndexes and reading each entry from the document whenever a
 * cell is asked for. Document and search changes run refresh, which either repaints the rows in
 * place or resets the model, then emits rowsRefreshed. A status change repaints only the mark
 * column. The on, address, names and comment cells come from EntryCells, the mark cell from the
 * status findings for the entry, and checking the on box goes through the model.
 */
#include "pages/hosts/HostsTableModel.hpp"

#include <QFont>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/EntryCells.hpp"

namespace quillfern {

HostsTableModel::HostsTableModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent),
      model(model),
      status(HostsStatus::of(model)),
      errorIcon(ferrowind::symbolIcon(QStringLiteral("xmark.octagon.fill"), Style::red())),
      warningIcon(ferrowind::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), Style::orange())),
      cells(/*dimOff=*/true) {
    connect(&model, &AppModel::docChanged, this, &HostsTableModel::refresh);
    connect(&model, &AppModel::searchChanged, this, &HostsTableModel::refresh);
    // The finding marks follow the check.
    connect(&status, &HostsStatus::changed, this, [this] {
        // An empty table has no valid last row, since rowCount() - 1 would be -1.
        if (!lineIndexes.empty()) emit dataChanged(index(0, mark), index(rowCount() - 1, mark));
    });
    lineIndexes = model.filteredLineIndexes();
}

void HostsTableModel::refresh() {
    std::vector<std::size_t> fresh = model.filteredLineIndexes();
    // Equal position lists mean the same lines in the same order, so a repaint keeps the view's
    // selection and scrolling. A different list resets, for example when a search narrows
    // positions 0, 2 and 5 down to just 2.
    if (fresh == lineIndexes) {
        // Same rows (a row switched or edited in place): repaint what is shown.
        if (!lineIndexes.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    } else {
        beginResetModel();
        lineIndexes = std::move(fresh);
        endResetModel();
    }
    // Emitted on both paths, so listeners run after every document or search change, whether or
    // not the rows moved.
    emit rowsRefreshed();
}

int HostsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lineIndexes.size());
}

int HostsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

Uuid HostsTableModel::entryID(int row) const {
    // Precondition: row is in range and its line is an entry, because the optional id is
    // dereferenced without a check.
    return *model.doc().lines[lineIndexes[row]].entryID();
}

std::optional<int> HostsTableModel::rowOf(const Uuid& id) const {
    const auto& lines = model.doc().lines;
    for (std::size_t row = 0; row < lineIndexes.size(); ++row) {
        // A linear scan in row order; it returns the first match, or nothing when the search hides
        // the entry.
        if (lines[lineIndexes[row]].entryID() == id) return static_cast<int>(row);
    }
    return std::nullopt;
}

QVariant HostsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The same unchecked dereference as entryID; the entry is copied for this one call.
    const HostEntry entry = *model.doc().lines[lineIndexes[index.row()]].entry();
    switch (index.column()) {
        case on:
        case address:
        case names:
        case comment:
            return cells.data(entry, index.column(), role);
        case mark: {
            // Roles other than these three leave the mark cell empty.
            if (role != Qt::DecorationRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
                break;
            const auto& findings = status.findingsFor(entry.id);
            if (findings.empty()) break;
            if (role == Qt::DecorationRole) {
                // The icon follows the first finding's level alone, so an error listed after a
                // warning still shows the warning icon.
                return findings.front()->level == HostsIssue::Level::error ? errorIcon : warningIcon;
            }
            // Accessible text gives only the first message, while the tooltip below lists every
            // message, one per line.
            if (role == Qt::AccessibleTextRole) return QString::fromStdString(findings.front()->message);
            QStringList messages;
            for (const HostsIssue* issue : findings) messages << QString::fromStdString(issue->message);
            return messages.join(QLatin1Char('\n'));
        }
    }
    return {};
}

bool HostsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != on || role != Qt::CheckStateRole) return false;
    // Only a full Qt::Checked counts as on, so a partial state turns the entry off.
    const bool enable = value.toInt() == Qt::Checked;
    // No profile is passed; the call reports success whatever the model does with it.
    model.setEntryEnabled(entryID(index.row()), enable, std::nullopt);
    return true;
}

Qt::ItemFlags HostsTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the on column is checkable, and no column is marked editable.
    if (index.column() == on) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant HostsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header and every role except display text are left empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return EntryCells::header(section);
}

}  // namespace quillfern
