/*
 * Maps each Pane to its raw text and back; the reverse lookup compares the text against every pane
 * in allPanes.
 */
#include "Pane.hpp"

namespace quillfern {

QString rawValue(Pane pane) {
    switch (pane) {
        case Pane::hosts:
            return QStringLiteral("hosts");
        case Pane::profiles:
            return QStringLiteral("profiles");
        case Pane::environment:
            return QStringLiteral("environment");
        case Pane::path:
            return QStringLiteral("path");
        case Pane::backups:
            return QStringLiteral("backups");
        case Pane::helper:
            return QStringLiteral("helper");
    }
    // Reached only for a value outside the enum; the empty text matches no pane.
    return {};
}

std::optional<Pane> paneFromRawValue(QStringView raw) {
    // A linear scan of the six panes.
    for (Pane pane : allPanes) {
        if (raw == rawValue(pane)) return pane;
    }
    return std::nullopt;
}

}  // namespace quillfern
