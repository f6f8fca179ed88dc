#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <optional>
#include <set>
#include <vector>

#include "pages/hosts/EntryCells.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

class AppModel;
class HostsStatus;

// The Hosts File page's rows: the hosts file's own entries that match the search, read in place
// from the model's document (a row is a position in its lines, nothing is copied). Switching a
// row's check calls the model.
class HostsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { on = EntryCells::on, address, names, comment, mark, columnCount_ };

    explicit HostsTableModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The entry id of a row.
    Uuid entryID(int row) const;
    // The row of an entry id, if it is shown.
    std::optional<int> rowOf(const Uuid& id) const;

signals:
    // The rows were worked out anew (the search or the document changed).
    void rowsRefreshed();

private:
    void refresh();

    AppModel& model;
    HostsStatus& status;
    std::vector<std::size_t> lineIndexes;
    QIcon errorIcon;
    QIcon warningIcon;
    EntryCells cells;
};

}  // namespace quillfern
