// The symbol table: every name the application and the catalogue draw resolves under the offscreen
// platform with no desktop theme, names shown together never share an image, and tinting gives a
// one-colour glyph.
#include <QtTest>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include "ferrowind/Symbols.hpp"

using namespace ferrowind;

namespace {

// One screen's label with the symbol names it draws; a name may appear under several screens, e.g.
// "plus" under both toolbars and the profiles bottom bar.
struct Screen {
    const char* where;
    QStringList names;
};

// The symbols each screen shows, as the screens name them.
const QList<Screen>& screens() {
    // A function-local static, built on first call and returned by reference, so every test reads
    // the same list.
    static const QList<Screen> list{
        {"sidebar",
         {"list.bullet.rectangle", "square.stack.3d.up", "terminal", "arrow.up.arrow.down",
          "clock.arrow.circlepath", "lock.shield"}},
        {"hosts toolbar",
         {"plus", "pencil", "trash", "arrow.uturn.backward", "arrow.clockwise.circle",
          "checkmark.circle.fill"}},
        {"environment toolbar", {"plus", "pencil", "trash", "arrow.uturn.backward", "checkmark.circle.fill"}},
        {"notices and findings",
         {"exclamationmark.triangle.fill", "checkmark.circle.fill", "xmark", "xmark.octagon.fill",
          "exclamationmark.triangle", "stethoscope"}},
        {"profile symbols",
         {"square.stack.3d.up", "hand.raised", "hammer", "server.rack", "flask", "house", "moon.zzz",
          "globe"}},
        {"profiles bottom bar", {"plus", "minus"}},
        {"variables",
         {"eye", "eye.slash", "checkmark.circle.fill", "clock", "exclamationmark.circle", "minus.circle",
          "terminal", "macwindow", "exclamationmark.triangle", "stethoscope"}},
        {"path",
         {"line.3.horizontal", "square.stack", "exclamationmark.triangle", "minus.circle", "terminal",
          "macwindow"}},
        {"backups",
         {"arrow.counterclockwise", "arrow.uturn.backward", "list.bullet.rectangle", "terminal",
          "macwindow"}},
        {"helper",
         {"checkmark.shield.fill", "shield.slash", "checklist", "doc.text", "clock.arrow.circlepath",
          "arrow.clockwise.circle", "hand.raised", "xmark.circle", "lock", "moon.zzz", "list.number"}},
        {"help",
         {"list.bullet.rectangle", "square.stack.3d.up", "stethoscope", "terminal", "arrow.up.arrow.down",
          "clock.arrow.circlepath"}},
        {"menu bar",
         {"network", "network.badge.shield.half.filled", "square.stack.3d.up", "hand.raised", "hammer",
          "server.rack", "flask", "house", "moon.zzz", "globe"}},
        {"catalogue",
         {"app.fill", "arrow.up.forward.app", "square.grid.2x2.fill", "list.bullet.rectangle", "doc.text",
          "keyboard"}},
    };
    return list;
}

// Joins every screen's names, then drops repeats so "plus" and "terminal" become one row each.
// Sorting keeps data rows and pair order the same from run to run.
QStringList everyScreenName() {
    QStringList names;
    for (const Screen& screen : screens()) names += screen.names;
    names.removeDuplicates();
    names.sort();
    return names;
}

// Drawing at device pixel ratio 1.0 makes the image exactly side by side pixels. Converting to
// ARGB32 makes qAlpha on pixel() read true coverage whatever format the pixmap had.
QImage drawn(const QIcon& icon, int side = 32) {
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts only pixels more than half covered (alpha above 128), so faint antialiased edges do not
// count as ink.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// The share of pixels whose coverage differs clearly between two drawings of one size.
double difference(const QImage& a, const QImage& b) {
    // Expects both images to be the same size, since it walks a's dimensions. Alpha must differ by
    // more than 96 of 255 to count.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
    // On a 32 by 32 drawing of 1024 pixels, the 0.04 bar used below needs at least 41 clearly
    // differing pixels.
    return double(differing) / (a.width() * a.height());
}

}  // namespace

class SymbolsTest : public QObject {
    Q_OBJECT

private slots:
    // Calls installSymbolTheme twice, so every later test runs on the state left by a repeated
    // install.
    void initTestCase() {
        // The offscreen platform names no desktop theme; the symbols must not need one.
        QVERIFY(QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"));
        installSymbolTheme();
        installSymbolTheme();
    }

    // A freedesktop name such as "list-add-symbolic" must then resolve through the fallback theme.
    void fallbackThemeIsNamedAndResolves() {
        QCOMPARE(QIcon::fallbackThemeName(), QStringLiteral("Adwaita"));
        QVERIFY(!QIcon::fromTheme(QStringLiteral("list-add-symbolic")).isNull());
    }

    // Each row is named after its symbol, so a failure reports which name broke.
    void everyNameOnEveryScreenResolves_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : everyScreenName()) QTest::newRow(qPrintable(name)) << name;
    }
    void everyNameOnEveryScreenResolves() {
        QFETCH(QString, name);
        QVERIFY(hasSymbol(name));
        QVERIFY(symbolNames().contains(name));
        const QIcon icon = symbolIcon(name, Qt::black);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.name(), name);
        // At 16 pixels (256 in all), ink must exceed 256/50 = 5 and stay below 230; at 36 pixels
        // (1296), it must exceed 25 and stay below 1166.
        for (int side : {16, 36}) {
            const int ink = opaquePixels(drawn(icon, side));
            QVERIFY2(ink > side * side / 50,
                     qPrintable(QStringLiteral("%1 at %2: %3 pixels").arg(name).arg(side).arg(ink)));
            QVERIFY2(ink < side * side * 9 / 10, qPrintable(name + " is a solid block"));
        }
    }

    // Stricter than "side by side": no two names that any screen shows share a picture.
    void namesOnScreensAreDistinct() {
        // Each name is drawn once at 32 pixels. Each unordered pair is then compared once, since j
        // starts after i.
        const QStringList names = everyScreenName();
        QList<QImage> images;
        for (const QString& name : names) images.append(drawn(symbolIcon(name, Qt::black)));
        for (qsizetype i = 0; i < names.size(); ++i)
            for (qsizetype j = i + 1; j < names.size(); ++j)
                QVERIFY2(difference(images[i], images[j]) > 0.04,
                         qPrintable(names[i] + " looks like " + names[j]));
    }

    // Outside the screens' names, only a ".fill" name may share its outline's picture.
    void onlyFillNamesShareAnImage() {
        // The key is the raw bytes of the 32-pixel ARGB32 drawing, so only pixel-identical images
        // collide.
        const QStringList names = symbolNames();
        QHash<QByteArray, QString> seen;
        for (const QString& name : names) {
            const QImage image = drawn(symbolIcon(name, Qt::black));
            const QByteArray key(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            // Only a collision with an earlier name is checked. The two names must then be a name
            // and its ".fill" form, in either order.
            const QString other = seen.value(key);
            if (!other.isEmpty())
                QVERIFY2(name == other + ".fill" || other == name + ".fill",
                         qPrintable(name + " shares its image with " + other));
            // Overwrites any earlier name with the same key, so the next collision is checked
            // against the latest one.
            seen.insert(key, name);
        }
    }

    // A sorted, deduplicated copy equals the original only when the list is already sorted and has
    // no repeats.
    void namesAreSortedAndUnique() {
        const QStringList names = symbolNames();
        QStringList sorted = names;
        sorted.sort();
        sorted.removeDuplicates();
        QCOMPARE(names, sorted);
    }

    // Covers an empty name, an unknown one, and a known name with a suffix; each must give a null
    // icon, with or without a tint.
    void unknownNameHasNoImage() {
        for (const QString& name :
             {QString(), QStringLiteral("no.such.symbol"), QStringLiteral("plus.fill.more")}) {
            QVERIFY(!hasSymbol(name));
            QVERIFY(symbolIcon(name).isNull());
            QVERIFY(symbolIcon(name, Qt::red).isNull());
        }
    }

    void tintGivesOneColour() {
        const QColor tint(0x20, 0xa0, 0x50);
        const QImage image = drawn(symbolIcon(QStringLiteral("keyboard"), tint), 48);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Edge pixels below alpha 250 are skipped, since antialiasing blends them. Every
                // fully inked pixel must match the tint's colour exactly.
                if (qAlpha(p) < 250) continue;
                ++inked;
                QCOMPARE(QColor(p).rgb(), tint.rgb());
            }
        // A 48 by 48 drawing has 2304 pixels; more than 100 must be fully inked.
        QVERIFY(inked > 100);

        const QImage faded = symbolIcon(QStringLiteral("keyboard"), tint)
                                 .pixmap(QSize(48, 48), 1.0, QIcon::Disabled)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        int maxAlpha = 0;
        for (int y = 0; y < faded.height(); ++y)
            for (int x = 0; x < faded.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(faded.pixel(x, y)));
        // Disabled mode must fade the glyph without hiding it: its highest alpha lies between 1
        // and 159.
        QVERIFY(maxAlpha > 0 && maxAlpha < 160);
    }

    // Red WindowText and blue HighlightedText show which palette role each icon mode draws with.
    // Normal mode must follow WindowText, Selected mode HighlightedText.
    void untintedFollowsThePalette() {
        const QPalette old = QGuiApplication::palette();
        QPalette palette = old;
        palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
        palette.setColor(QPalette::HighlightedText, QColor(0, 0, 200));
        QGuiApplication::setPalette(palette);
        const QIcon icon = symbolIcon(QStringLiteral("trash"));
        // Returns the colour of the first fully opaque pixel in row order, or an invalid colour
        // when none exists, which then fails the comparison.
        auto strongest = [](const QImage& image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) return QColor(image.pixel(x, y));
            return QColor();
        };
        QCOMPARE(strongest(drawn(icon)), QColor(200, 0, 0));
        const QImage selected =
            icon.pixmap(QSize(32, 32), 1.0, QIcon::Selected).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(strongest(selected), QColor(0, 0, 200));
        // Puts the application palette back for the tests that follow.
        QGuiApplication::setPalette(old);
    }

    // A 16 by 16 request at ratio 2.0 must give 32 by 32 device pixels tagged with ratio 2.0.
    void sharpOnHighDensityScreens() {
        const QPixmap pixmap = symbolIcon(QStringLiteral("plus"), Qt::black).pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    }

    // A sheet of every symbol, tinted, to look at.
    void sheet() {
        const QStringList names = symbolNames();
        const QList<QColor> tints{QColor(0x1c, 0x1c, 0x1e), QColor(0x0a, 0x84, 0xff),
                                  QColor(0x30, 0xb0, 0x50), QColor(0xff, 0x95, 0x00),
                                  QColor(0xe0, 0x30, 0x30)};
        const int columns = 6, cellW = 170, cellH = 74;
        // The row count rounds up: 13 names in 6 columns give (13 + 5) / 6 = 3 rows.
        QImage sheet(columns * cellW, int((names.size() + columns - 1) / columns) * cellH,
                     QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int x = int(i % columns) * cellW, y = int(i / columns) * cellH;
            // Tints cycle by index, so neighbouring cells differ in colour.
            const QColor tint = tints[i % tints.size()];
            painter.drawPixmap(x + 8, y + 8, symbolIcon(names[i], tint).pixmap(QSize(36, 36), 1.0));
            painter.drawPixmap(x + 52, y + 18, symbolIcon(names[i], Qt::black).pixmap(QSize(16, 16), 1.0));
            painter.fillRect(x + 76, y + 8, 36, 36, tint);
            // The 20-pixel white glyph sits centred on the 36-pixel tint square: 76 + (36 - 20) /
            // 2 = 84.
            painter.drawPixmap(x + 84, y + 16, symbolIcon(names[i], Qt::white).pixmap(QSize(20, 20), 1.0));
            painter.setPen(Qt::black);
            painter.drawText(QRect(x + 4, y + 48, cellW - 8, cellH - 50), Qt::AlignLeft | Qt::TextWordWrap,
                             names[i]);
        }
        // Ends painting before the image is saved.
        painter.end();
        // The folder comes from the FERROWIND_SCREENSHOT_DIR definition and is created when it is
        // missing.
        QVERIFY(QDir().mkpath(QStringLiteral(FERROWIND_SCREENSHOT_DIR)));
        QVERIFY(sheet.save(QStringLiteral(FERROWIND_SCREENSHOT_DIR "/symbols-sheet.png")));
    }
};

// Supplies main, which makes the application object and runs the test slots.
QTEST_MAIN(SymbolsTest)
#include "tst_Symbols.moc"
