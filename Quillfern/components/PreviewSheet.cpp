/*
 * Builds the dialog for a TextPreview: a headline title, a read-only, unwrapped, monospaced text
 * box on a faint rounded panel, and a default Done button that accepts. Text longer than sliceSize
 * goes in as line-aligned slices, one per event-loop turn through zero-delay timers, and complete
 * stays false until the last slice is in.
 */
#include "components/PreviewSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "components/Panel.hpp"
#include "components/Style.hpp"

namespace quillfern {

// The preview is copied into _preview, which the later slices read from.
PreviewSheet::PreviewSheet(const TextPreview& preview, QWidget* parent) : QDialog(parent), _preview(preview) {
    setWindowTitle(preview.title);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(Style::plainLabel(preview.title, Style::TextStyle::headline, this));

    auto* frame = new Panel(this);
    frame->setBackground(Style::withOpacity(Style::primary(), 0.04), 8);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    body = new QPlainTextEdit(frame);
    body->setReadOnly(true);
    body->setUndoRedoEnabled(false);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setFrameShape(QFrame::NoFrame);
    body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body->setLineWrapMode(QPlainTextEdit::NoWrap);
    body->setFont(Style::monospaced(Style::TextStyle::callout));
    Style::setTabStops(body);
    body->setBackgroundVisible(false);
    // A transparent base and viewport let the panel's tint show through the text box.
    QPalette colours = body->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    body->setPalette(colours);
    body->viewport()->setAutoFillBackground(false);
    body->document()->setDocumentMargin(10);
    if (preview.text.isEmpty()) {
        body->setPlainText(QStringLiteral("(empty)"));
    } else {
        // The document spends microseconds per line on splitting the text into blocks, so a large
        // text shows its first lines at once and the rest follows a slice per event-loop turn.
        const qsizetype end = sliceEnd(preview.text, 0);
        body->setPlainText(preview.text.left(end));
        complete = end == preview.text.size();
        // The timer's context is this dialog, so no slice runs once the dialog is deleted.
        if (!complete) QTimer::singleShot(0, this, [this, end] { appendFrom(end); });
    }
    frameLayout->addWidget(body);
    stack->addWidget(frame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done = new QPushButton(tr("Done"), this);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    stack->addLayout(buttons);

    // 620 by 440 plus the layout's 20-point margins on both sides.
    setMinimumSize(620 + 40, 440 + 40);
}

qsizetype PreviewSheet::sliceEnd(const QString& text, qsizetype start) {
    // A remainder of sliceSize or less goes in whole. Otherwise the slice runs to the first line
    // feed at or after start + sliceSize, that line feed included, or to the end when there is
    // none. With start 0 and a line feed at 131080, the slice ends at 131081.
    if (text.size() - start <= sliceSize) return text.size();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start + sliceSize);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

void PreviewSheet::appendFrom(qsizetype start) {
    const qsizetype end = sliceEnd(_preview.text, start);
    // A cursor of its own appends at the end without moving the view's cursor.
    QTextCursor tail(body->document());
    tail.movePosition(QTextCursor::End);
    tail.insertText(_preview.text.mid(start, end - start));
    complete = end == _preview.text.size();
    if (!complete) QTimer::singleShot(0, this, [this, end] { appendFrom(end); });
}

QString PreviewSheet::shownText() const {
    return body->toPlainText();
}

}  // namespace quillfern
