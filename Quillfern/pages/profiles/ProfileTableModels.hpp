#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "pages/hosts/EntryCells.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

class AppModel;
struct HostsProfile;

// The Profiles page's list: one row per working profile, its icon, name and line count in the
// first column and its switch in the second. Switching a row sets only that profile's flag.
class ProfilesListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { profile, on, columnCount_ };
    // The count line under the name ("1 line", "3 lines").
    static constexpr int captionRole = Qt::UserRole + 1;

    explicit ProfilesListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Uuid profileID(int row) const;
    std::optional<int> rowOf(const Uuid& id) const;

private:
    void refresh();

    AppModel& model;
    std::vector<Uuid> ids;
};

// The entries of the selected profile. Unlike the Hosts File page, rows that are off are not
// dimmed and there is no finding mark.
class ProfileEntriesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { on, address, names, comment, columnCount_ };

    explicit ProfileEntriesModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    Uuid entryID(int row) const;

signals:
    void rowsRefreshed();

private:
    void refresh();
    const HostsProfile* shown() const;

    AppModel& model;
    std::optional<Uuid> profile;
    std::vector<Uuid> ids;
    EntryCells cells;
};

}  // namespace quillfern
