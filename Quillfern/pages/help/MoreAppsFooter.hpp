#pragma once

#include <QWidget>

#include "loomstead/MoreAppsList.hpp"

namespace quillfern {

// This application's catalogue settings, built once on first use: it hides itself ("quillfern"),
// tags links to the maker's site with "quillfern", and is a directly distributed edition.
const loomstead::MoreAppsConfig& moreAppsConfig();

// Shows the one catalogue window of the process in front, made on first use.
QWidget* showMoreAppsWindow();

// The maker line and the "More Mac Apps…" button at the foot of the help window.
class MoreAppsFooter : public QWidget {
    Q_OBJECT

public:
    explicit MoreAppsFooter(QWidget* parent = nullptr);
};

}  // namespace quillfern
