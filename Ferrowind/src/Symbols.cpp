/*
 * Maps system symbol names to SVG images and draws them as one-colour icons. Each name in the
 * sorted kSymbols table points either at a "-symbolic" file of the Adwaita theme, found once by
 * walking every icon folder, or at a drawing in the ":/ferrowind/symbols/" resources. makeIcon
 * wraps the file in a SymbolEngine, which renders the SVG as a mask, fills it with the tint or the
 * palette colour for the icon mode, and keeps the result in QPixmapCache keyed by file, pixel size
 * and colour. installSymbolTheme points Qt's own theme lookup at the same folders and theme.
 */
#include "ferrowind/Symbols.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

namespace ferrowind {

namespace {

// The freedesktop theme whose "-symbolic" icons are one-colour outlines made to be recoloured.
constexpr auto kTheme = "Adwaita";

struct Symbol {
    const char* name;
    // A "-symbolic" icon of the theme, or, after "@", one of our own drawings where the theme has
    // nothing that means the same.
    const char* source;
};

// Sorted by name. A ".fill" name shares its outline's image: a tinted glyph has one weight here.
constexpr Symbol kSymbols[] = {
    {"app.fill", "application-x-executable"},
    {"arrow.clockwise.circle", "view-refresh"},
    {"arrow.counterclockwise", "document-revert"},
    {"arrow.up.arrow.down", "@arrow.up.arrow.down"},
    {"arrow.up.forward.app", "@arrow.up.forward.app"},
    {"arrow.uturn.backward", "edit-undo"},
    {"battery.100", "battery-level-100"},
    {"bolt", "thunderbolt"},
    {"bolt.fill", "thunderbolt"},
    {"calendar", "x-office-calendar"},
    {"checklist", "@checklist"},
    {"checkmark.circle.fill", "emblem-default"},
    {"checkmark.shield.fill", "@checkmark.shield.fill"},
    {"clipboard", "edit-paste"},
    {"clipboard.fill", "edit-paste"},
    {"clock", "preferences-system-time"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"clock.fill", "preferences-system-time"},
    {"display", "video-display"},
    {"doc.text", "accessories-text-editor"},
    {"doc.text.fill", "accessories-text-editor"},
    {"envelope", "mail-unread"},
    {"envelope.fill", "mail-unread"},
    {"exclamationmark.circle", "emblem-important"},
    {"exclamationmark.triangle", "@exclamationmark.triangle"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"externaldrive", "drive-harddisk"},
    {"externaldrive.fill", "drive-harddisk"},
    {"eye", "view-reveal"},
    {"eye.slash", "view-conceal"},
    {"flask", "applications-science"},
    {"folder", "folder"},
    {"folder.fill", "folder"},
    {"gearshape", "emblem-system"},
    {"gearshape.fill", "emblem-system"},
    {"globe", "@globe"},
    {"hammer", "@hammer"},
    {"hammer.fill", "@hammer"},
    {"hand.raised", "action-unavailable"},
    {"house", "go-home"},
    {"key", "dialog-password"},
    {"key.fill", "dialog-password"},
    {"keyboard", "input-keyboard"},
    {"keyboard.fill", "input-keyboard"},
    {"line.3.horizontal", "open-menu"},
    {"list.bullet.rectangle", "view-list-bullet"},
    {"list.number", "view-list-ordered"},
    {"lock", "changes-prevent"},
    {"lock.fill", "changes-prevent"},
    {"lock.shield", "@lock.shield"},
    {"macwindow", "focus-top-bar"},
    {"magnifyingglass", "edit-find"},
    {"minus", "list-remove"},
    {"minus.circle", "@minus.circle"},
    {"moon.zzz", "weather-clear-night"},
    {"music.note", "audio-x-generic"},
    {"network", "network-wired"},
    {"network.badge.shield.half.filled", "@network.badge.shield.half.filled"},
    {"pencil", "document-edit"},
    {"photo", "image-x-generic"},
    {"photo.fill", "image-x-generic"},
    {"plus", "list-add"},
    {"printer", "printer"},
    {"printer.fill", "printer"},
    {"scissors", "edit-cut"},
    {"server.rack", "network-server"},
    {"shield.slash", "@shield.slash"},
    {"square.grid.2x2.fill", "view-grid"},
    {"square.stack", "edit-copy"},
    {"square.stack.3d.up", "@square.stack.3d.up"},
    {"star", "starred"},
    {"star.fill", "starred"},
    {"stethoscope", "@stethoscope"},
    {"terminal", "utilities-terminal"},
    {"terminal.fill", "utilities-terminal"},
    {"text.cursor", "insert-text"},
    {"trash", "user-trash"},
    {"wifi", "network-wireless"},
    {"wrench.and.screwdriver", "preferences-system"},
    {"wrench.and.screwdriver.fill", "preferences-system"},
    {"xmark", "window-close"},
    {"xmark.circle", "edit-delete"},
    {"xmark.octagon.fill", "@xmark.octagon.fill"},
};

const Symbol* findSymbol(const QString& name) {
    // The table is searched by the Latin-1 bytes of the name.
    const QByteArray key = name.toLatin1();
    // The binary search needs kSymbols kept in byte order of name; an entry out of order may not
    // be found.
    const auto it = std::lower_bound(std::begin(kSymbols), std::end(kSymbols), key,
                                     [](const Symbol& s, const QByteArray& k) { return k > s.name; });
    // lower_bound gives the first entry not below the key, so only an exact name match counts.
    return it != std::end(kSymbols) && key == it->name ? it : nullptr;
}

// Where icon themes live: Qt's own list, which under the offscreen and minimal platforms holds
// only the resource folder, and the freedesktop places (the data folders' "icons" and ~/.icons).
QStringList iconFolders() {
    // Qt's list comes first and keeps its order; an added place is skipped when already listed or
    // not a folder.
    QStringList folders = QIcon::themeSearchPaths();
    QStringList places = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                   QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    places.append(QDir::homePath() + QStringLiteral("/.icons"));
    for (const QString& place : places) {
        // Cleaning makes "/usr/share/icons/" and "/usr/share/icons" count as the same folder.
        const QString clean = QDir::cleanPath(place);
        if (!folders.contains(clean) && QFileInfo(clean).isDir()) folders.append(clean);
    }
    return folders;
}

// Every "-symbolic" SVG of the theme by icon name, found once. The files are read directly
// rather than through QIcon::fromTheme so that a desktop theme never swaps in a full-colour icon,
// which tinting would turn into a blob; the first search path that has a name wins.
const QHash<QString, QString>& themeFiles() {
    // Built on the first call and never rebuilt, so icons installed later in the process are not
    // seen.
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        const QString suffix = QStringLiteral("-symbolic.svg");
        for (const QString& base : iconFolders()) {
            // The symbolic icons sit in size and category subfolders of <folder>/Adwaita, hence
            // the recursive walk.
            QDirIterator it(base + u'/' + QLatin1String(kTheme), {u'*' + suffix}, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (it.hasNext()) {
                const QString path = it.next();
                // "edit-undo-symbolic.svg" gives "edit-undo", the form the table uses.
                const QString name = it.fileName().chopped(suffix.size());
                // Earlier folders win, and within a folder the first file the iterator yields.
                if (!found.contains(name)) found.insert(name, path);
            }
        }
        return found;
    }();
    return files;
}

// The SVG file that draws a symbol, or empty when there is none on this machine.
QString symbolFile(const QString& name) {
    const Symbol* symbol = findSymbol(name);
    if (!symbol) return {};
    const QString source = QString::fromLatin1(symbol->source);
    if (source.startsWith(u'@')) {
        // "@globe" gives ":/ferrowind/symbols/globe.svg".
        const QString path = QStringLiteral(":/ferrowind/symbols/") + source.mid(1) + QStringLiteral(".svg");
        return QFile::exists(path) ? path : QString();
    }
    // Empty when the theme has no such icon on this machine.
    return themeFiles().value(source);
}

// Draws the SVG into the box, centred and keeping its proportions, as a one-colour mask.
QImage renderMask(const QString& file, const QSize& pixels) {
    // One renderer per file, kept for the life of the process, so each SVG is parsed once.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[file];
    if (!renderer) renderer = std::make_shared<QSvgRenderer>(file);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An unreadable SVG or an empty size gives a fully transparent image of the requested size.
    if (!renderer->isValid() || pixels.isEmpty()) return image;
    QSizeF drawn = renderer->defaultSize().isEmpty() ? QSizeF(pixels) : QSizeF(renderer->defaultSize());
    // The SVG's own size is scaled to fit: a 16×16 drawing in a 32×24 box becomes 24×24, placed at
    // x 4, y 0.
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF box(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2),
                     drawn);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, box);
    return image;
}

class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, QString file, std::optional<QColor> tint)
        : name_(std::move(name)), file_(std::move(file)), tint_(tint) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Icons are square, so a 32×24 request gives 24×24.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return render(actualSize(size, mode, state), mode, 1.0);
    }

    // QIcon asks for the size already in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return render(actualSize(size, mode, state), mode, scale);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // On a device with ratio 2 a 16×16 rect renders a 32×32 image, drawn back into 16×16
        // logical pixels.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize logical = actualSize(rect.size(), mode, state);
        const QPixmap image = render((QSizeF(logical) * scale).toSize(), mode, scale);
        // Centres the square icon in a rect that is not square.
        const QRect target(rect.x() + (rect.width() - logical.width()) / 2,
                           rect.y() + (rect.height() - logical.height()) / 2, logical.width(),
                           logical.height());
        painter->drawPixmap(target, image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // The sizes Qt is told of; any other size renders as well.
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

    QString iconName() override { return name_; }
    // makeIcon never builds an engine with an empty file, so this holds only for an engine made
    // otherwise.
    bool isNull() override { return file_.isEmpty(); }
    QString key() const override { return QStringLiteral("ferrowind-symbol"); }
    QIconEngine* clone() const override { return new SymbolEngine(*this); }

private:
    QPixmap render(const QSize& pixels, QIcon::Mode mode, qreal scale) const {
        const QColor color = colorFor(mode);
        // The colour is part of the key, so each mode and tint of one SVG gets its own entry; it
        // is written as eight hex digits of the RGBA value.
        const QString key = QStringLiteral("ferrowind-symbol:%1:%2x%3:%4")
                                .arg(file_)
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(color.rgba(), 8, 16, QLatin1Char('0'));
        QPixmap cached;
        if (!QPixmapCache::find(key, &cached)) {
            QImage image = renderMask(file_, pixels);
            QPainter painter(&image);
            // SourceIn keeps the mask's alpha and replaces its colours, so the icon has the
            // drawing's shape in one colour, whatever colours the SVG has.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
            painter.end();
            cached = QPixmap::fromImage(std::move(image));
            QPixmapCache::insert(key, cached);
        }
        // The device pixel ratio is not in the key, so it is set on every pixmap handed out.
        cached.setDevicePixelRatio(scale);
        return cached;
    }

    QColor colorFor(QIcon::Mode mode) const {
        if (tint_) {
            if (mode != QIcon::Disabled) return *tint_;
            QColor faded = *tint_;
            // The disabled form keeps 40 % of the tint's alpha: opaque red becomes red at alpha
            // 0.4.
            faded.setAlphaF(faded.alphaF() * 0.4f);
            return faded;
        }
        // Read at each render, so a palette change gives new colours, and the colour in the key
        // keeps old entries from being reused.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
            case QIcon::Disabled:
                return palette.color(QPalette::Disabled, QPalette::WindowText);
            case QIcon::Selected:
                return palette.color(QPalette::Active, QPalette::HighlightedText);
            default:
                return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    QString name_;
    QString file_;
    std::optional<QColor> tint_;
};

QIcon makeIcon(const QString& name, std::optional<QColor> tint) {
    const QString file = symbolFile(name);
    // An unknown name, or one whose image is not on this machine, gives a null QIcon.
    if (file.isEmpty()) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(name, file, tint));
}

}  // namespace

void installSymbolTheme() {
    const QStringList folders = iconFolders();
    // Each setter runs only when its value differs, so calling again changes nothing.
    if (QIcon::themeSearchPaths() != folders) QIcon::setThemeSearchPaths(folders);
    const QString theme = QString::fromLatin1(kTheme);
    if (QIcon::fallbackThemeName() != theme) QIcon::setFallbackThemeName(theme);
    // With no theme named at all Qt never reaches the fallback; "hicolor" is the freedesktop base
    // theme that a missing desktop theme stands for.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
}

bool hasSymbol(const QString& sfName) {
    return !symbolFile(sfName).isEmpty();
}

QIcon symbolIcon(const QString& sfName) {
    return makeIcon(sfName, std::nullopt);
}

QIcon symbolIcon(const QString& sfName, const QColor& tint) {
    return makeIcon(sfName, tint);
}

QStringList symbolNames() {
    QStringList names;
    for (const Symbol& symbol : kSymbols) {
        const QString name = QString::fromLatin1(symbol.name);
        // Names without an image here are left out; the table's order keeps the result sorted.
        if (hasSymbol(name)) names.append(name);
    }
    return names;
}

}  // namespace ferrowind
