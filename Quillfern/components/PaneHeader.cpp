/*
 * Stacks a bold large-title label over a secondary-coloured subtitle in the body font, clamped to
 * three lines. Both texts are set only at construction, and title and subtitle read them back from
 * the labels.
 */
#include "components/PaneHeader.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "components/ClampedLabel.hpp"
#include "components/Style.hpp"

namespace quillfern {

PaneHeader::PaneHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    titleLabel = Style::plainLabel(title, Style::TextStyle::largeTitle, this);
    // This font replaces the one plainLabel set, so the title is bold whatever the style's default
    // weight.
    titleLabel->setFont(Style::font(Style::TextStyle::largeTitle, QFont::Bold));
    subtitleLabel = new ClampedLabel(subtitle, 3, this);
    subtitleLabel->setFont(Style::font(Style::TextStyle::body));
    Style::setForeground(subtitleLabel, Style::secondary());
    stack->addWidget(titleLabel);
    stack->addWidget(subtitleLabel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QString PaneHeader::title() const {
    return titleLabel->text();
}
QString PaneHeader::subtitle() const {
    return subtitleLabel->text();
}

}  // namespace quillfern
