/*
 * Presents the working settings' PATH entries as a flat Qt list model. Each row's data is read
 * straight from AppModel's envConfig, and only a copy of the entry ids is kept, to tell a reorder
 * or a load from a plain edit. Every edit (the switch, a removal, a drag move) copies the
 * settings, changes the copy and writes it back with setEnvConfig, whose change signal then runs
 * refresh. refresh and recheckFolders rebuild the warnings map from PathList::issues. moveRows
 * sets the moving flag around its write so that refresh takes the new ids without resetting the
 * model in the middle of a move.
 */
#include "pages/path/PathListModel.hpp"

#include <algorithm>

#include "AppModel.hpp"
#include "quillfern/PathList.hpp"

namespace quillfern {

namespace {

// No rows before the load: the settings are a placeholder until then.
std::vector<std::string> idsOf(const AppModel& model) {
    if (!model.loaded()) return {};
    const EnvConfig& config = model.envConfig();
    std::vector<std::string> ids;
    ids.reserve(config.path.size());
    for (const PathEntry& entry : config.path) ids.push_back(entry.id);
    return ids;
}

}  // namespace

PathListModel::PathListModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model(model), ids(idsOf(model)) {
    // A load and every settings write both lead to refresh, so ids and warnings follow each of
    // them.
    connect(&model, &AppModel::envConfigChanged, this, &PathListModel::refresh);
    connect(&model, &AppModel::loadedChanged, this, &PathListModel::refresh);
    // Computed even before the load, from the placeholder settings, but no row shows them until
    // ids has entries.
    _warnings = PathList::issues(model.envConfig().path);
}

void PathListModel::refresh() {
    // The folders may have come or gone on disk since: every change looks again.
    _warnings = PathList::issues(model.envConfig().path);
    std::vector<std::string> fresh = idsOf(model);
    // Inside moveRows the change signal arrives between beginMoveRows and endMoveRows, where a
    // reset would break the announced move, so only the ids are swapped.
    if (moving) {
        ids = std::move(fresh);  // moveRows announces the move itself
        return;
    }
    // Same ids in the same order means only contents changed (a switch, a warning), so every row
    // is repainted and the view keeps its selection and scroll position.
    if (fresh == ids) {
        if (!ids.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // Anything else (an added or removed entry, the load) replaces the rows wholesale.
    beginResetModel();
    ids = std::move(fresh);
    endResetModel();
}

// Only the warnings change here, so views are told about WarningRole alone.
void PathListModel::recheckFolders() {
    _warnings = PathList::issues(model.envConfig().path);
    if (!ids.empty()) emit dataChanged(index(0), index(rowCount() - 1), {WarningRole});
}

int PathListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids.size());
}

QVariant PathListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Indexes config.path by row, relying on ids having been taken from that same list at the last
    // refresh.
    const PathEntry& entry = model.envConfig().path[static_cast<std::size_t>(index.row())];
    const QString folder =
        entry.isExistingPath() ? tr("Existing PATH") : QString::fromStdString(entry.folder);
    switch (role) {
        case Qt::DisplayRole:
            return folder;
        case Qt::CheckStateRole:
            return entry.enabled ? Qt::Checked : Qt::Unchecked;
        case Qt::AccessibleTextRole:
            return folder + QStringLiteral(" on");
        case WarningRole: {
            // Warnings are keyed by entry id; an entry with no issue gets an empty string.
            const auto it = _warnings.find(entry.id);
            return it == _warnings.end() ? QString() : QString::fromStdString(it->second);
        }
        case RemoveRole:
            if (entry.isExistingPath()) return {};
            return tr("Remove ") + folder;
        case ExistingPathRole:
            return entry.isExistingPath();
        default:
            return {};
    }
}

bool PathListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= rowCount()) return false;
    EnvConfig config = model.envConfig();
    // Any value other than Qt::Checked turns the entry off.
    config.path[static_cast<std::size_t>(index.row())].enabled = value.toInt() == Qt::Checked;
    model.setEnvConfig(std::move(config));
    return true;
}

void PathListModel::removeEntry(int row) {
    if (row < 0 || row >= rowCount()) return;
    EnvConfig config = model.envConfig();
    const std::string id = entryID(row);
    // Removes by id rather than by position, so every entry with that id goes; the isExistingPath
    // test keeps the existing-PATH entry even when its row is asked for.
    std::erase_if(config.path,
                  [&](const PathEntry& entry) { return entry.id == id && !entry.isExistingPath(); });
    model.setEnvConfig(std::move(config));
}

Qt::ItemFlags PathListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Rows can be switched and dragged; the invalid root index accepts drops, so a row can land
    // between or after the others.
    if (index.isValid()) return flags | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled;
    return flags | Qt::ItemIsDropEnabled;
}

Qt::DropActions PathListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

bool PathListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild) {
    const int total = rowCount();
    // A destination from sourceRow to sourceRow + count leaves the order unchanged, and
    // beginMoveRows would refuse it, so it is turned down here.
    if (sourceParent.isValid() || destinationParent.isValid() || count < 1 || sourceRow < 0 ||
        sourceRow + count > total || destinationChild < 0 || destinationChild > total ||
        (destinationChild >= sourceRow && destinationChild <= sourceRow + count)) {
        return false;
    }
    EnvConfig config = model.envConfig();
    auto& path = config.path;
    const auto first = path.begin() + sourceRow;
    const auto last = first + count;
    // Rows A B C D: moving C (source 2, count 1) to 0 rotates [A, C) to give C A B D; moving B
    // (source 1, count 1) to 3 takes the else branch, rotating [B, D) to give A C B D.
    if (destinationChild < sourceRow) {
        std::rotate(path.begin() + destinationChild, first, last);
    } else {
        std::rotate(first, last, path.begin() + destinationChild);
    }
    // Begun after rotating the copy but before writing it, so views see the begin, then the
    // settings change, then the end.
    beginMoveRows({}, sourceRow, sourceRow + count - 1, {}, destinationChild);
    moving = true;
    model.setEnvConfig(std::move(config));  // one write per move
    moving = false;
    endMoveRows();
    // Which of two equal folders is "listed twice" may have changed with the order.
    emit dataChanged(index(0), index(rowCount() - 1));
    return true;
}

}  // namespace quillfern
