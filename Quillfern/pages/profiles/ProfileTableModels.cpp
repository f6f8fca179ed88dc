/*
 * Two table models over AppModel's hosts profiles. ProfilesListModel lists the profiles, with one
 * column giving the name, a line-count caption and a coloured symbol, and another holding the
 * check state. ProfileEntriesModel lists the entries of the model's selected profile and leaves
 * their cells and headers to EntryCells. Both keep only id vectors and read the rest from AppModel
 * on demand. On each change signal they compare fresh ids with the ones held: the same ids repaint
 * every cell, and different ids reset the model. Check edits go to AppModel's setProfileEnabled or
 * setEntryEnabled and come back through those signals.
 */
#include "pages/profiles/ProfileTableModels.hpp"

#include "AppModel.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/EntryCells.hpp"

namespace quillfern {

namespace {

// A linear search; null when there is no id or no profile has it, as after a deletion.
const HostsProfile* profileWithID(const AppModel& model, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const HostsProfile& profile : model.profiles()) {
        if (profile.id == *id) return &profile;
    }
    return nullptr;
}

// Only a count of exactly 1 is singular, so 0 gives "0 lines".
QString lineCount(std::size_t count) {
    return count == 1 ? QStringLiteral("1 line") : QString::number(count) + QStringLiteral(" lines");
}

}  // namespace

ProfilesListModel::ProfilesListModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model(model) {
    connect(&model, &AppModel::profilesChanged, this, &ProfilesListModel::refresh);
    // Taken once here; from then on only refresh updates the ids.
    for (const HostsProfile& p : model.profiles()) ids.push_back(p.id);
}

void ProfilesListModel::refresh() {
    std::vector<Uuid> fresh;
    for (const HostsProfile& p : model.profiles()) fresh.push_back(p.id);
    // Same ids in the same order: names, symbols or states changed, so every cell is repainted
    // without a reset.
    if (fresh == ids) {
        if (!ids.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
        return;
    }
    beginResetModel();
    ids = std::move(fresh);
    endResetModel();
}

int ProfilesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids.size());
}

int ProfilesListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

// The row must be below rowCount.
Uuid ProfilesListModel::profileID(int row) const {
    return ids[row];
}

// A linear scan; nullopt when the id is not listed.
std::optional<int> ProfilesListModel::rowOf(const Uuid& id) const {
    for (std::size_t row = 0; row < ids.size(); ++row) {
        if (ids[row] == id) return static_cast<int>(row);
    }
    return std::nullopt;
}

QVariant ProfilesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Reads the profile by row position, relying on the profiles' order matching ids.
    const HostsProfile& p = model.profiles()[index.row()];
    if (index.column() == profile) {
        if (role == Qt::DisplayRole) return QString::fromStdString(p.name);
        if (role == captionRole) return lineCount(p.entries.size());
        if (role == Qt::DecorationRole) {
            return ferrowind::symbolIcon(QString::fromStdString(p.symbol),
                                         p.enabled ? Style::green() : Style::secondary());
        }
        // The bare symbol name, apart from the icon built for the decoration.
        if (role == Qt::UserRole) return QString::fromStdString(p.symbol);
    } else {
        // Any column other than the name column is answered as the switch column.
        if (role == Qt::CheckStateRole) return p.enabled ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole) return QString::fromStdString(p.name) + QStringLiteral(" on");
    }
    return {};
}

bool ProfilesListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != on || role != Qt::CheckStateRole) return false;
    // The change reaches the rows through profilesChanged and refresh, not here.
    model.setProfileEnabled(ids[index.row()], value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ProfilesListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == on) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

ProfileEntriesModel::ProfileEntriesModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model(model), cells(/*dimOff=*/false) {
    connect(&model, &AppModel::profilesChanged, this, &ProfileEntriesModel::refresh);
    connect(&model, &AppModel::selectedProfileChanged, this, &ProfileEntriesModel::refresh);
    // Sets the first ids and profile; the rowsRefreshed it emits comes before anything can have
    // connected to it.
    refresh();
}

// The profile whose entries are listed, found again by the held id; null once it is gone.
const HostsProfile* ProfileEntriesModel::shown() const {
    return profileWithID(model, profile);
}

void ProfileEntriesModel::refresh() {
    const HostsProfile* selected = profileWithID(model, model.selectedProfile());
    std::vector<Uuid> fresh;
    if (selected) {
        for (const HostEntry& entry : selected->entries) fresh.push_back(entry.id);
    }
    const std::optional<Uuid> freshProfile = selected ? std::optional<Uuid>(selected->id) : std::nullopt;
    // The profile id is compared too, so switching between two profiles with the same entry ids,
    // both empty for instance, still resets.
    if (fresh == ids && freshProfile == profile) {
        if (!ids.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    } else {
        beginResetModel();
        ids = std::move(fresh);
        profile = freshProfile;
        endResetModel();
    }
    // Emitted after every refresh, whether it repainted or reset.
    emit rowsRefreshed();
}

int ProfileEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids.size());
}

int ProfileEntriesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

Uuid ProfileEntriesModel::entryID(int row) const {
    return ids[row];
}

QVariant ProfileEntriesModel::data(const QModelIndex& index, int role) const {
    const HostsProfile* p = shown();
    // Nothing while no profile is shown or after the shown one is gone.
    if (!p || !index.isValid() || index.row() >= rowCount()) return {};
    return cells.data(p->entries[index.row()], index.column(), role);
}

bool ProfileEntriesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!profile || !index.isValid() || index.column() != on || role != Qt::CheckStateRole) return false;
    // The profile id is passed so that the entry is changed in the profile being shown.
    model.setEntryEnabled(ids[index.row()], value.toInt() == Qt::Checked, profile);
    return true;
}

Qt::ItemFlags ProfileEntriesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == on) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ProfileEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers; EntryCells names each section.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return EntryCells::header(section);
}

}  // namespace quillfern
