#include "components/CodeBox.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "components/Style.hpp"

namespace quillfern {

namespace {

// A read-only plain text view as large as its text: one line per paragraph (no wrapping), no
// scroll bars, no frame, no background of its own. Lines wider than the box are cut at its edge.
class CodeText final : public QPlainTextEdit {
public:
    explicit CodeText(QWidget* parent) : QPlainTextEdit(parent) {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(NoWrap);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setBackgroundVisible(false);
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::IBeamCursor);
        // A click to select focuses it; it neither takes a window's first focus nor a tab stop.
        setFocusPolicy(Qt::ClickFocus);
        document()->setDocumentMargin(0);
        setFont(Style::monospaced(Style::TextStyle::callout));
    }

    void setText(const QString& text) {
        setPlainText(text);
        // Widths are measured when first asked for, not on every change.
        _width = -1;
        // Every line is as tall as the first: laying out one line gives the height of all.
        const qreal line = document()->documentLayout()->blockBoundingRect(document()->firstBlock()).height();
        // One pixel more, or the view counts the last line as not quite visible and scrolls.
        setFixedHeight(int(std::ceil(document()->blockCount() * line)) + 1);
        updateGeometry();
    }

    QSize sizeHint() const override { return {textWidth(), height()}; }
    // As a label: the whole text wide, unless the caller allows less.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int textWidth() const {
        if (_width < 0) {
            const QFontMetrics metrics = fontMetrics();
            const QString text = toPlainText();
            int widest = 0;
            for (qsizetype start = 0; start <= text.size();) {
                qsizetype end = text.indexOf(QLatin1Char('\n'), start);
                if (end < 0) end = text.size();
                widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start)));
                start = end + 1;
            }
            // The cursor's width past the last glyph.
            _width = widest + cursorWidth() + 1;
        }
        return _width;
    }

    mutable int _width = -1;
};

}  // namespace

CodeBox::CodeBox(const QString& text, QWidget* parent) : Panel(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    _view = new CodeText(this);
    stack->addWidget(_view);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setBackground(Style::withOpacity(Style::primary(), 0.05), 8);
    _text = text;
    display(text);
}

void CodeBox::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    display(text);
}

void CodeBox::display(const QString& text) {
    static_cast<CodeText*>(_view)->setText(text.isEmpty() ? QStringLiteral("(nothing)") : text);
}

QString CodeBox::shownText() const {
    return _view->toPlainText();
}

}  // namespace quillfern
