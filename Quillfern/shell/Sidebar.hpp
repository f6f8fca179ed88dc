#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "Pane.hpp"

class QListWidget;
class QListWidgetItem;

namespace quillfern {

class AppModel;
class Chip;

// A sidebar row's title and icon (a system symbol name), shared with the Go menu.
QString paneTitle(Pane pane);
QString paneSymbol(Pane pane);

// What a row's badge says at a glance.
struct PaneBadge {
    QString text;
    QColor tint;
    friend bool operator==(const PaneBadge&, const PaneBadge&) = default;
};

// The badge of a page, read from the model and its hosts status; none before the model has loaded.
std::optional<PaneBadge> paneBadge(Pane pane, AppModel& model);

// The main window's sidebar: the six pages in the sections "Hosts", "Environment" and "Tools",
// each row with its icon, title and badge. The selection follows the model's pane; choosing a
// row sets it, and nothing ever leaves no page selected.
class Sidebar : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    QListWidget* list() const { return rows; }
    QListWidgetItem* item(Pane pane) const { return items.at(pane); }
    // The badge a row shows now, none when it shows none.
    std::optional<PaneBadge> shownBadge(Pane pane) const;

private:
    void addSection(const QString& title, std::initializer_list<Pane> panes);
    void selectionChanged();
    void showModelPane();
    void updateBadge(Pane pane);

    AppModel& model;
    QListWidget* rows;
    std::map<Pane, QListWidgetItem*> items;
    std::map<Pane, Chip*> chips;
    std::map<Pane, PaneBadge> badges;
};

}  // namespace quillfern
