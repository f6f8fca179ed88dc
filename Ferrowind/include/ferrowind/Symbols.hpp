#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace ferrowind {

// Names the installed monochrome icon theme as Qt's fallback theme, so that theme icons resolve
// under the offscreen platform, on a bare X server and on desktops whose own theme lacks them.
// Safe to call more than once.
void installSymbolTheme();

// True when the system symbol of that name has an image here.
bool hasSymbol(const QString& sfName);

// The system symbol of that name, drawn in the palette's text colour (the highlighted-text colour
// when selected, the disabled text colour when disabled). A null icon for an unknown name.
QIcon symbolIcon(const QString& sfName);

// The same symbol in one fixed colour; the disabled form is the colour faded.
QIcon symbolIcon(const QString& sfName, const QColor& tint);

// Every symbol name that has an image, sorted.
QStringList symbolNames();

}  // namespace ferrowind
