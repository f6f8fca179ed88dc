#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ferrowind {

// What the running program says about itself, in place of the main bundle's information keys
// (this platform has no bundles). The application sets it once at start-up, before the first
// module text is shown; a program that never sets it counts as a tool with no localizations.
struct MainBundle {
    std::optional<QString> identifier;  // reverse-domain identifier, absent when the program has none
    QStringList localizations;          // language identifiers the program has its own texts for
    bool isApplication = false;         // an application (the bundle path would end in ".app")

    static void set(MainBundle bundle);
    static MainBundle current();
};

}  // namespace ferrowind
