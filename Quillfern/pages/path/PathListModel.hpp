#pragma once

#include <QAbstractListModel>
#include <map>
#include <string>
#include <vector>

namespace quillfern {

class AppModel;

// The PATH page's folder list: the working settings' PATH entries in order, read in place from
// the model, with each folder's warning. Rows move by drag (one write of the settings per move);
// the switch and the remove button write the settings too.
class PathListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The entry's warning ("" when none).
        WarningRole = Qt::UserRole + 1,
        // The remove button's accessible label; nothing for the existing-PATH entry.
        RemoveRole,
        // Whether the row stands for the existing PATH.
        ExistingPathRole,
    };

    explicit PathListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

    const std::string& entryID(int row) const { return ids[static_cast<std::size_t>(row)]; }
    // Removes the entry of that row (never the existing-PATH entry).
    void removeEntry(int row);
    // Looks at the folders on disk again.
    void recheckFolders();
    const std::map<std::string, std::string>& warnings() const { return _warnings; }

private:
    void refresh();

    AppModel& model;
    std::vector<std::string> ids;
    std::map<std::string, std::string> _warnings;
    bool moving = false;
};

}  // namespace quillfern
