/*
 * Picks the colour an X11 system tray announces and draws a symbol as a tray icon in several
 * sizes. trayForeground without arguments takes Qt's own xcb connection and the screen number from
 * DISPLAY, then reads _NET_SYSTEM_TRAY_COLORS from the window that owns that screen's tray
 * selection. trayGlyph draws a flat glyph in that colour when there is one, and otherwise a light
 * glyph with a dark outline. Each xcb reply is held by a unique_ptr that releases it with free.
 */
#include "shell/TrayGlyph.hpp"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "ferrowind/Symbols.hpp"

namespace quillfern {

namespace {

// The request passes only_if_exists, so a name no client has interned gives XCB_ATOM_NONE and is
// not created. A failed reply also gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()),
                              nullptr),
        &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The glyph's shape drawn in one colour.
QImage tinted(const QString& symbol, const QColor& colour, int side) {
    return ferrowind::symbolIcon(symbol, colour).pixmap(side, side).toImage();
}

}  // namespace

std::optional<QColor> trayForeground(xcb_connection_t* connection, int screen) {
    // A null or broken connection gives no colour, and no request is sent on it.
    if (!connection || xcb_connection_has_error(connection)) return std::nullopt;
    // The tray selection is per screen: for screen 1 the name becomes "_NET_SYSTEM_TRAY_S1".
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    const xcb_atom_t colours = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colours == XCB_ATOM_NONE) return std::nullopt;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &free);
    // Without a selection owner, no tray runs on that screen.
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    // Asks for up to 12 32-bit values, four colours of three components each.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12),
            nullptr),
        &free);
    // Foreground, error, warning and success, each as red, green and blue from 0 to 65535.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4)
        return std::nullopt;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    QColor colour;
    // Each component is clamped to 16 bits, and the colour is always opaque.
    colour.setRgba64(QRgba64::fromRgba64(quint16(std::min<uint32_t>(values[0], 0xffff)),
                                         quint16(std::min<uint32_t>(values[1], 0xffff)),
                                         quint16(std::min<uint32_t>(values[2], 0xffff)), 0xffff));
    return colour;
}

std::optional<QColor> trayForeground() {
    // Off X11, or before a QGuiApplication exists, there is no native X11 interface.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    if (!connection) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Qt's connection is to the default screen; the tray's selection is per screen.
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    // A screen number counts only after the last colon: ":0.1" gives 1, ":0" stays 0, and in
    // "host.example:0" the dot comes before the colon, so it is ignored.
    if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    // A number the server has no root for falls back to screen 0.
    if (screen < 0 || screen >= xcb_setup_roots_length(setup)) screen = 0;
    return trayForeground(connection, screen);
}

QIcon trayGlyph(const QString& symbol, const std::optional<QColor>& panelText) {
    QIcon icon;
    // Each size is drawn on its own, so the icon doesn't scale one bitmap to every size.
    for (int side : {16, 22, 24, 32, 48, 64}) {
        if (panelText) {
            icon.addPixmap(QPixmap::fromImage(tinted(symbol, *panelText, side)));
            continue;
        }
        // A one-pixel dark outline round a light glyph (two at the larger sizes).
        const int outline = side >= 32 ? 2 : 1;
        const int inner = side - 2 * outline;
        const QImage dark = tinted(symbol, QColor(0x20, 0x20, 0x20), inner);
        const QImage light = tinted(symbol, QColor(0xf2, 0xf2, 0xf2), inner);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The dark copy is stamped at every offset around the centre, 8 times for outline 1 and 24
        // for outline 2. The light copy is drawn last, at the centre, so only a rim of dark shows.
        for (int dx = -outline; dx <= outline; ++dx)
            for (int dy = -outline; dy <= outline; ++dy)
                if (dx || dy) painter.drawImage(outline + dx, outline + dy, dark);
        painter.drawImage(outline, outline, light);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    // Marks the icon as a mask, which QIcon allows a platform to recolour where it is displayed.
    icon.setIsMask(true);
    return icon;
}

}  // namespace quillfern
