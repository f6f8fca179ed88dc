#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <optional>
#include <string>
#include <vector>

namespace quillfern {

class AppModel;

// The Variables page's rows: the working settings' variables in order, read in place from the
// model. The three switches write through the model's variable binding; the value column shows
// the mask for a hidden value that is not revealed, and no role ever carries such a value.
class VariablesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { on, name, value, apps, shells, seeNow, columnCount_ };
    enum Role {
        // The SF Symbol name of a cell's icon: the eye of a hidden value, the "Apps see now" icon.
        SymbolRole = Qt::UserRole + 1,
        // The hidden value's eye: "Show value" or "Hide value"; nothing for other variables.
        EyeRole,
    };

    explicit VariablesTableModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::string& variableID(int row) const { return ids[static_cast<std::size_t>(row)]; }
    std::optional<int> rowOf(const std::string& id) const;
    // Shows or hides a hidden value (the eye).
    void flipRevealed(int row);

private:
    void refresh();

    AppModel& model;
    std::vector<std::string> ids;
    QFont monospaced;
    QColor secondary;
};

}  // namespace quillfern
