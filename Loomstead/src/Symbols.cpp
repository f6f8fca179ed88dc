/*
 * Maps the system symbol names that entries may use to freedesktop theme icon names through one
 * lookup table built on first use. hasSymbol tells whether a name is in the table. rowIconName
 * swaps any unknown name for "app.fill", which the table holds. themeIconName looks up the theme
 * name and gives an empty string for a name that is not in the table. Several symbols share one
 * theme icon, such as a name and its ".fill" form.
 */
#include "Symbols.hpp"

#include "loomstead/MoreAppsListView.hpp"

#include <QHash>

namespace loomstead {

namespace {
// The system symbol names this platform can draw, each with the freedesktop icon that stands in.
const QHash<QString, QString>& symbolTable() {
    // As a function-local static, the table is built once, on the first call, and C++11 rules make
    // that initialisation happen only once even if several threads call at the same time.
    static const QHash<QString, QString> table{
        {"app.fill", "application-x-executable"},
        {"arrow.up.forward.app", "go-next"},
        {"square.grid.2x2.fill", "view-grid"},
        {"list.bullet.rectangle", "view-list-details"},
        {"terminal", "utilities-terminal"},
        {"terminal.fill", "utilities-terminal"},
        {"doc.text", "text-x-generic"},
        {"doc.text.fill", "text-x-generic"},
        {"folder", "folder"},
        {"folder.fill", "folder"},
        {"globe", "internet-web-browser"},
        {"network", "network-workgroup"},
        {"lock", "changes-prevent"},
        {"lock.fill", "changes-prevent"},
        {"key", "dialog-password"},
        {"key.fill", "dialog-password"},
        {"photo", "image-x-generic"},
        {"photo.fill", "image-x-generic"},
        {"music.note", "audio-x-generic"},
        {"calendar", "x-office-calendar"},
        {"clock", "appointment-soon"},
        {"clock.fill", "appointment-soon"},
        {"gearshape", "preferences-system"},
        {"gearshape.fill", "preferences-system"},
        {"keyboard", "input-keyboard"},
        {"keyboard.fill", "input-keyboard"},
        {"display", "video-display"},
        {"battery.100", "battery"},
        {"wifi", "network-wireless"},
        {"bolt", "weather-storm"},
        {"bolt.fill", "weather-storm"},
        {"star", "starred"},
        {"star.fill", "starred"},
        {"magnifyingglass", "edit-find"},
        {"pencil", "document-edit"},
        {"scissors", "edit-cut"},
        {"trash", "user-trash"},
        {"envelope", "mail-unread"},
        {"envelope.fill", "mail-unread"},
        {"printer", "printer"},
        {"printer.fill", "printer"},
        {"hammer", "applications-engineering"},
        {"hammer.fill", "applications-engineering"},
        {"wrench.and.screwdriver", "applications-system"},
        {"wrench.and.screwdriver.fill", "applications-system"},
        {"stethoscope", "help-browser"},
        {"clipboard", "edit-paste"},
        {"clipboard.fill", "edit-paste"},
        {"text.cursor", "insert-text"},
        {"externaldrive", "drive-harddisk"},
        {"externaldrive.fill", "drive-harddisk"},
        {"menubar.rectangle", "preferences-desktop"},
    };
    return table;
}
}  // namespace

bool hasSymbol(const QString& name) {
    return symbolTable().contains(name);
}

// A row keeps its symbol only when the table can draw it, so passing the result to themeIconName
// never gives an empty name.
QString rowIconName(const QString& symbol) {
    return hasSymbol(symbol) ? symbol : QStringLiteral("app.fill");
}

// QHash::value returns a default-constructed, empty QString for a key that is not there.
QString themeIconName(const QString& symbol) {
    return symbolTable().value(symbol);
}

}  // namespace loomstead
