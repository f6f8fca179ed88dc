/*
 * Lays out a Stat as a tinted value label over a one-line caption on a Panel. set replaces both
 * texts and, only when the tint differs, the value's colour and the faint tinted background, then
 * names the whole panel for accessibility.
 */
#include "components/Stat.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "components/ClampedLabel.hpp"
#include "components/Style.hpp"

namespace quillfern {

Stat::Stat(const QString& value, const QString& label, const QColor& tint, QWidget* parent) : Panel(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(2);
    valueLabel = Style::plainLabel(value, Style::TextStyle::title2, this);
    valueLabel->setFont(Style::font(Style::TextStyle::title2, QFont::DemiBold));
    // A blank value (not known yet) keeps the figure's height.
    valueLabel->setMinimumHeight(valueLabel->fontMetrics().height());
    captionLabel = new ClampedLabel(label, 1, this);
    captionLabel->setFont(Style::font(Style::TextStyle::caption));
    Style::setForeground(captionLabel, Style::secondary());
    stack->addWidget(valueLabel);
    stack->addWidget(captionLabel);
    // Grows sideways to share a row but takes no more height than it needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    set(value, label, tint);
}

QString Stat::value() const {
    return valueLabel->text();
}
QString Stat::label() const {
    return captionLabel->text();
}

void Stat::set(const QString& value, const QString& label, const QColor& tint) {
    valueLabel->setText(value);
    captionLabel->setText(label);
    // _tint starts as an invalid QColor, so the constructor's call applies any valid tint it is
    // given.
    if (tint != _tint) {
        _tint = tint;
        Style::setForeground(valueLabel, tint);
        setBackground(Style::withOpacity(tint, 0.08), 10);
    }
    // One accessible element that reads both texts.
    setAccessibleName(value + QLatin1Char(' ') + label);
}

}  // namespace quillfern
