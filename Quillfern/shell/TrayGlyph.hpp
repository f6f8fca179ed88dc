#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <optional>

struct xcb_connection_t;

namespace quillfern {

// The text colour the X11 system tray asks its icons to draw in (_NET_SYSTEM_TRAY_COLORS of the
// tray's selection owner on that screen); none when no tray runs or it announces no colours.
std::optional<QColor> trayForeground(xcb_connection_t* connection, int screen);
// The same for the display this application runs on; none away from X11.
std::optional<QColor> trayForeground();

// The tray's glyph for a symbol, marked as a mask: in the panel's text colour when the tray
// announces one, else light with a dark outline, which reads on dark and light panels alike.
QIcon trayGlyph(const QString& symbol, const std::optional<QColor>& panelText);

}  // namespace quillfern
