/*
 * Presents the working environment settings' variables as a six-column table, keeping only their
 * ids and reading each cell from the AppModel whenever a view asks. The constructor wires three
 * model signals. A changed config goes through refresh, which repaints every cell when the ids are
 * unchanged and resets the model when rows were added, removed or reordered. A change of the
 * revealed set repaints the value column, and new app values repaint the "Apps see now" column.
 * Check boxes write back through the model's variable binding, and flipRevealed toggles one id in
 * the model's revealed set.
 */
#include "pages/variables/VariablesTableModel.hpp"

#include "AppModel.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/variables/EnvPreviews.hpp"

namespace quillfern {

namespace {

// Collects the ids in config order. A variable's row number is its position in this list, so rowOf
// and variableID both rest on it.
std::vector<std::string> idsOf(const EnvConfig& config) {
    std::vector<std::string> ids;
    ids.reserve(config.variables.size());
    for (const EnvVariable& variable : config.variables) ids.push_back(variable.id);
    return ids;
}

}  // namespace

// The font and colour are resolved once here, and data returns these same values for every cell
// that asks.
VariablesTableModel::VariablesTableModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent),
      model(model),
      ids(idsOf(model.envConfig())),
      monospaced(Style::monospaced(Style::TextStyle::body)),
      secondary(Style::secondary()) {
    connect(&model, &AppModel::envConfigChanged, this, &VariablesTableModel::refresh);
    connect(&model, &AppModel::revealedChanged, this, [this] {
        // Only the value column's text, font, colour and eye depend on the revealed set, so only
        // that column is repainted. The empty check avoids a range whose last row would be -1.
        if (!ids.empty()) emit dataChanged(index(0, value), index(rowCount() - 1, value));
    });
    connect(&model, &AppModel::appValuesChanged, this, [this] {
        // Only the "Apps see now" cells read the app values, so they alone are repainted.
        if (!ids.empty()) emit dataChanged(index(0, seeNow), index(rowCount() - 1, seeNow));
    });
}

void VariablesTableModel::refresh() {
    std::vector<std::string> fresh = idsOf(model.envConfig());
    // The same ids in the same order keep every row's identity, so a dataChanged over all cells is
    // enough, where a reset would make views drop per-row state such as the selection.
    if (fresh == ids) {
        if (!ids.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
        return;
    }
    // Any difference resets, e.g. ids [a, b] becoming [b, a] or [a, b, c]. Begin and end must
    // bracket the swap of ids, so that no view sees the new count with the old rows.
    beginResetModel();
    ids = std::move(fresh);
    endResetModel();
}

int VariablesTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(ids.size());
}

int VariablesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

// Linear search from the top. With duplicate ids the first match wins, and an id not listed gives
// nullopt.
std::optional<int> VariablesTableModel::rowOf(const std::string& id) const {
    for (std::size_t row = 0; row < ids.size(); ++row) {
        if (ids[row] == id) return static_cast<int>(row);
    }
    return std::nullopt;
}

QVariant VariablesTableModel::data(const QModelIndex& index, int role) const {
    // Rows past the end answer nothing.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The row indexes the config's variables directly, which holds because ids is built from that
    // same list in the same order.
    const EnvVariable& variable = model.envConfig().variables[static_cast<std::size_t>(index.row())];
    const QString shownName = QString::fromStdString(variable.name);
    auto check = [](bool on) { return on ? Qt::Checked : Qt::Unchecked; };
    switch (index.column()) {
        case on:
            if (role == Qt::CheckStateRole) return check(variable.enabled);
            if (role == Qt::AccessibleTextRole) return shownName + QStringLiteral(" on");
            break;
        case name:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return shownName;
            if (role == Qt::FontRole) return monospaced;
            break;
        case value: {
            // A secret value stays masked until its id is in the model's revealed set. A value
            // that is not secret is never masked.
            const bool masked = variable.secret && !model.revealed().contains(variable.id);
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
                // Masked cells give the mask for accessibility too, so a screen reader never reads
                // the hidden value.
                return masked ? EnvPreviews::mask : QString::fromStdString(variable.value);
            }
            if (role == Qt::FontRole && !masked) return monospaced;
            if (role == Qt::ForegroundRole && masked) return secondary;
            // Only secret variables answer the eye roles. For any other variable they fall through
            // to an empty answer.
            if (!variable.secret) break;
            // The icon names what the eye would do: a masked value offers the open eye to show it,
            // a revealed one the crossed eye to hide it.
            if (role == SymbolRole) return masked ? QStringLiteral("eye") : QStringLiteral("eye.slash");
            if (role == EyeRole || role == Qt::AccessibleDescriptionRole) {
                return masked ? tr("Show value") : tr("Hide value");
            }
            break;
        }
        case apps:
            if (role == Qt::CheckStateRole) return check(variable.forApps);
            if (role == Qt::AccessibleTextRole) return shownName + QStringLiteral(" for apps");
            break;
        case shells:
            if (role == Qt::CheckStateRole) return check(variable.forShells);
            if (role == Qt::AccessibleTextRole) return shownName + QStringLiteral(" for shells");
            break;
        case seeNow: {
            // The preview is computed only for the roles it answers, so other roles skip the
            // appsSeeNow call.
            if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::DecorationRole &&
                role != Qt::ForegroundRole && role != SymbolRole) {
                break;
            }
            const EnvPreviews::AppsSeeNow cell = EnvPreviews::appsSeeNow(variable, model.appValues());
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return cell.label;
            if (role == Qt::ForegroundRole) return secondary;
            if (role == SymbolRole) return cell.symbol;
            // The one role left at this point is DecorationRole, which gets the tinted icon.
            return ferrowind::symbolIcon(cell.symbol, cell.tint);
        }
    }
    return {};
}

bool VariablesTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only check-state edits are accepted, and only on the three switch columns. Name and value
    // are never edited through this model.
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    const int column = index.column();
    if (column != on && column != apps && column != shells) return false;
    // A variable that is gone by now drops the change.
    const auto binding = model.variableBinding(variableID(index.row()));
    if (!binding) return false;
    EnvVariable variable = binding->get();
    // Any state other than Checked, PartiallyChecked included, counts as off.
    const bool checked = value.toInt() == Qt::Checked;
    (column == on ? variable.enabled : column == apps ? variable.forApps : variable.forShells) = checked;
    // The whole variable is written back, with just the one switched field changed.
    binding->set(variable);
    return true;
}

void VariablesTableModel::flipRevealed(int row) {
    // Out-of-range rows are ignored.
    if (row < 0 || row >= rowCount()) return;
    std::set<std::string> revealed = model.revealed();
    const std::string& id = variableID(row);
    // erase returns the number removed, so a revealed id is taken out and an unrevealed one is
    // added: a toggle.
    if (!revealed.erase(id)) revealed.insert(id);
    // The set is copied, changed and handed back whole through the model, never edited in place.
    model.setRevealed(std::move(revealed));
}

Qt::ItemFlags VariablesTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const int column = index.column();
    // The base flags keep cells selectable and enabled but not editable. Only the three switch
    // columns add a check box.
    if (column == on || column == apps || column == shells) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant VariablesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display titles are given. Row headers and other roles are empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case on:
            return tr("On");
        case name:
            return tr("Name");
        case value:
            return tr("Value");
        case apps:
            return tr("Apps");
        case shells:
            return tr("Shells");
        case seeNow:
            return tr("Apps see now");
        default:
            return {};
    }
}

}  // namespace quillfern
