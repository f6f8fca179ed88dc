#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace quillfern {

// The pages of the main window, in sidebar order (the Go menu numbers them from 1 in this order).
enum class Pane { hosts, profiles, environment, path, backups, helper };

inline constexpr std::array<Pane, 6> allPanes = {Pane::hosts, Pane::profiles, Pane::environment,
                                                 Pane::path,  Pane::backups,  Pane::helper};

// The raw value is the case name; it is also the pane's identity.
QString rawValue(Pane pane);
inline QString paneID(Pane pane) {
    return rawValue(pane);
}

// The pane whose raw value is exactly the text (case counts), or none.
std::optional<Pane> paneFromRawValue(QStringView raw);

}  // namespace quillfern
