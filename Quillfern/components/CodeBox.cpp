#include "components/CodeBox.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "components/Style.hpp"

namespace quillfern {

namespace {

// A read-only plain text view as tall as its text at its width: lines wider than the box wrap
// between words, and inside a word only when it is longer than the line; no scroll bars, no
// frame, no background of its own.
class CodeText final : public QPlainTextEdit {
public:
    explicit CodeText(QWidget* parent) : QPlainTextEdit(parent) {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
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
        Style::setTabStops(this);
        // Wrapped lines fit, but the view still counts a few pixels past the widest one as room
        // to scroll sideways; with no scroll bar that would only shift the text out of view.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (value != 0) horizontalScrollBar()->setValue(0);
        });
    }

    void setText(const QString& text) {
        setPlainText(text);
        heights.clear();
        _width = -1;
        updateGeometry();
        fitHeight();
    }

    bool hasHeightForWidth() const override { return true; }

    // The height of the text laid out at that width, as the view lays it out.
    int heightForWidth(int width) const override {
        if (const auto known = heights.find(width); known != heights.end()) return known->second;
        if (heights.size() > 64) heights.clear();
        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(wordWrapMode());
        const qreal room = std::max(width - 2 * document()->documentMargin(), 1.0);
        qreal height = 0;
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
            QTextLayout layout(block.text(), font());
            layout.setTextOption(option);
            layout.setCacheEnabled(false);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(room);
                height += line.height();
            }
            layout.endLayout();
        }
        // One pixel more, or the view counts the last line as not quite visible and scrolls.
        const int result = int(std::ceil(height + 2 * document()->documentMargin())) + 1;
        heights[width] = result;
        return result;
    }

    // As wide as the text's longest line, but willing to wrap down to a few characters.
    QSize sizeHint() const override { return {textWidth(), heightForWidth(textWidth())}; }
    QSize minimumSizeHint() const override {
        const int narrow = fontMetrics().horizontalAdvance(QLatin1Char('M')) * 4;
        return {narrow, height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    // The layout gives a height for the width; where it cannot (a parent without height-for-width),
    // the view takes it itself, so no line is ever cut off.
    void fitHeight() {
        const int wanted = heightForWidth(width());
        if (height() != wanted) setFixedHeight(wanted);
    }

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
    mutable std::map<int, int> heights;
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
