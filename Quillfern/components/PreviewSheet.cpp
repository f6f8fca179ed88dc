#include "components/PreviewSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/Panel.hpp"
#include "components/Style.hpp"

namespace quillfern {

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
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setFrameShape(QFrame::NoFrame);
    body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body->setLineWrapMode(QPlainTextEdit::NoWrap);
    body->setFont(Style::monospaced(Style::TextStyle::callout));
    body->viewport()->setAutoFillBackground(false);
    body->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    body->document()->setDocumentMargin(10);
    body->setPlainText(preview.text.isEmpty() ? QStringLiteral("(empty)") : preview.text);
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

    setMinimumSize(620 + 40, 440 + 40);
}

QString PreviewSheet::shownText() const {
    return body->toPlainText();
}

}  // namespace quillfern
