/*
 * Works out the shared fonts, colours and labels. Text sizes scale the application font's point
 * size by a per-style ratio, with a floor of 7 points. Tints are fixed colours or are read from
 * the application palette on each call. The label helpers build QLabels with a style or a symbol
 * icon already applied.
 */
#include "components/Style.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include "ferrowind/Symbols.hpp"

namespace quillfern::Style {

namespace {

// Point sizes relative to the body size, after the platform's text styles.
qreal scale(TextStyle style) {
    // Ratios over a 13-point body: title2 at 17/13 turns a 10-point body into about 13.08 points.
    switch (style) {
        case TextStyle::largeTitle:
            return 26.0 / 13.0;
        case TextStyle::title:
            return 22.0 / 13.0;
        case TextStyle::title2:
            return 17.0 / 13.0;
        case TextStyle::title3:
            return 15.0 / 13.0;
        case TextStyle::headline:
            return 1.0;
        case TextStyle::body:
            return 1.0;
        case TextStyle::callout:
            return 12.0 / 13.0;
        case TextStyle::caption:
            return 10.0 / 13.0;
    }
    // Reached only for a value outside the enum.
    return 1.0;
}

qreal bodyPointSize() {
    const qreal size = QApplication::font().pointSizeF();
    // pointSizeF is -1 when the application font is sized in pixels, and 10 points is used then.
    return size > 0 ? size : 10.0;
}

}  // namespace

QFont font(TextStyle style, QFont::Weight weight) {
    QFont result = QApplication::font();
    // A caption over a 9-point body gives 9 × 10/13 ≈ 6.9, which is raised to the 7-point floor.
    result.setPointSizeF(std::max<qreal>(7.0, bodyPointSize() * scale(style)));
    // A headline asked for at normal weight becomes demibold, while any other weight passed in is
    // kept.
    if (style == TextStyle::headline && weight == QFont::Normal) weight = QFont::DemiBold;
    result.setWeight(weight);
    return result;
}

QFont monospaced(TextStyle style) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPointSizeF(std::max<qreal>(7.0, bodyPointSize() * scale(style)));
    return result;
}

void setTabStops(QPlainTextEdit* view) {
    // Eight space widths: a 7-pixel cell gives stops every 56 pixels.
    view->setTabStopDistance(8 * QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char(' ')));
}

QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}
QColor green() {
    return QColor(0x24, 0x9a, 0x3e);
}
QColor red() {
    return QColor(0xd9, 0x30, 0x25);
}
QColor orange() {
    return QColor(0xe0, 0x7b, 0x00);
}
QColor secondary() {
    return withOpacity(primary(), 0.55);
}
QColor primary() {
    return QApplication::palette().color(QPalette::WindowText);
}

QColor withOpacity(QColor colour, qreal opacity) {
    // Multiplies, so a colour that is already translucent fades further: 0.55 alpha at 0.04
    // opacity gives 0.022.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Both roles are set, so labels (WindowText) and text views (Text) take the colour.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font(style));
    return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ferrowind::symbolIcon(symbol, tint).pixmap(size, size));
    label->setFixedSize(size, size);
    label->setProperty("symbol", symbol);
    label->setAccessibleName(QString());
    return label;
}

}  // namespace quillfern::Style

namespace quillfern {

QString countText(const QString& format, qint64 count) {
    QString result = format;
    // Replaces every "%lld", and a format without one comes back unchanged.
    return result.replace(QStringLiteral("%lld"), QString::number(count));
}

}  // namespace quillfern
