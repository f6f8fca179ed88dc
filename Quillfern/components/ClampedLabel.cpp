/*
 * Draws text wrapped into at most maxLines lines, recomputing the lines from the current font and
 * width on every layout query and paint. visibleLines is the single source: heightForWidth counts
 * its lines, sizeHint asks for the height at the one-line text width capped at 480 pixels, and
 * paintEvent draws each line in its own row. Changing the text or the font invalidates the
 * geometry, so the layout asks again.
 */
#include "components/ClampedLabel.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace quillfern {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), _text(text), _maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ClampedLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ClampedLabel::visibleLines(int width) const {
    QStringList result;
    if (_text.isEmpty() || width <= 0) return result;
    const QFontMetricsF metrics(font());
    QString text = _text;
    // Hard newlines become line separators, so QTextLayout breaks there within one layout.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (result.size() < _maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = result.size() == _maxLines - 1;
        const int start = line.textStart();
        if (last && start + line.textLength() < text.size()) {
            // The rest does not fit: elide what is left into this last line.
            QString rest = text.mid(start);
            // Line separators in the remainder become spaces, so the elided text reads as one
            // line.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            result << metrics.elidedText(rest, Qt::ElideRight, width);
        } else {
            result << text.mid(start, line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    // With one line allowed, the wrapped first line is discarded and the whole text, newlines
    // turned into spaces, is elided to the width, so it never stops early at a word break.
    if (_maxLines == 1 && !result.isEmpty()) {
        QString whole = _text;
        whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
        result = QStringList{metrics.elidedText(whole, Qt::ElideRight, width)};
    }
    return result;
}

int ClampedLabel::heightForWidth(int width) const {
    // Empty text still reserves one line of height.
    const int lines = std::max<int>(1, visibleLines(width).size());
    return lines * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
    const int width = std::min(fontMetrics().horizontalAdvance(_text) + 2, 480);
    return QSize(width, heightForWidth(std::max(width, 1)));
}

QSize ClampedLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().lineSpacing());
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    int y = 0;
    const int spacing = fontMetrics().lineSpacing();
    for (const QString& line : visibleLines(width())) {
        painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += spacing;
    }
}

void ClampedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace quillfern
