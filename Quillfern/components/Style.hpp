#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWidget;

// The one table of text styles and tints that the components and pages share, so every page
// has the same look.
namespace quillfern::Style {

// Text styles, named as the pages name them; sizes scale with the application's body font.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, caption };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The same style with fixed-pitch glyphs.
QFont monospaced(TextStyle style);

// Tints.
QColor accent();
QColor green();
QColor red();
QColor orange();
// Secondary text and the secondary tint: the window's text colour, faded.
QColor secondary();
// The primary text colour.
QColor primary();

// colour with its alpha multiplied by opacity.
QColor withOpacity(QColor colour, qreal opacity);

// Sets a label's text colour.
void setForeground(QWidget* widget, const QColor& colour);
// A label that shows text as it stands (never rich text) in the given style.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
// A label showing the icon of an SF Symbol name in the tint; the name is kept in its "symbol"
// property. Icons beside a text carry no accessible text of their own.
QLabel* symbolLabel(const QString& symbol, const QColor& tint, int size = 16, QWidget* parent = nullptr);

// Tab stops every 8 character cells of the view's fixed-pitch font: text before a tab then ends
// on a cell, so the tab moves what follows on by one cell at least. Set after the font.
void setTabStops(QPlainTextEdit* view);

// Layout constants shared by the pages.
inline constexpr int pagePadding = 20;
inline constexpr int pageSpacing = 12;
inline constexpr int iconSize = 16;

}  // namespace quillfern::Style

namespace quillfern {

// A localized count format ("%lld lines") with the number in place of its placeholder. The
// format is looked up by the caller; the number is written in decimal without grouping.
QString countText(const QString& format, qint64 count);

}  // namespace quillfern
