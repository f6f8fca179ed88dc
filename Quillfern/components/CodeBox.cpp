#include "components/CodeBox.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "components/Style.hpp"

namespace quillfern {

CodeBox::CodeBox(const QString& text, QWidget* parent) : Panel(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::monospaced(Style::TextStyle::callout));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setBackground(Style::withOpacity(Style::primary(), 0.05), 8);
    setText(text);
}

void CodeBox::setText(const QString& text) {
    _text = text;
    label->setText(text.isEmpty() ? QStringLiteral("(nothing)") : text);
}

QString CodeBox::shownText() const {
    return label->text();
}

}  // namespace quillfern
