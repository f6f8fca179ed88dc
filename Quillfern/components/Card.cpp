/*
 * Builds a padded vertical box whose first row holds an optional symbol, the title and a stretch,
 * followed by a nested content layout that the caller's fill function populates once during
 * construction. The tint is stored only through setTint, which repaints the icon and sets the
 * panel background, so the constructor must call it last, once the icon exists.
 */
#include "components/Card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"

namespace quillfern {

Card::Card(const QString& title, std::optional<QString> symbol, const QColor& tint,
           const std::function<void(QVBoxLayout*)>& fill, QWidget* parent)
    : Panel(parent), _symbol(std::move(symbol)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    titleLabel = Style::plainLabel(title, Style::TextStyle::headline, this);
    if (_symbol) {
        // The icon is sized to the title font's height so both share one row.
        icon = Style::symbolLabel(*_symbol, tint, QFontMetrics(titleLabel->font()).height(), this);
        header->addWidget(icon, 0, Qt::AlignVCenter);
    }
    header->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // The stretch keeps the icon and title at the left edge however wide the card grows.
    header->addStretch(1);
    stack->addLayout(header);
    content = new QVBoxLayout;
    content->setSpacing(6);
    content->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(content);
    if (fill) fill(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setTint(tint);
}

QString Card::title() const {
    return titleLabel->text();
}

void Card::setTitle(const QString& title) {
    titleLabel->setText(title);
}

void Card::setTint(const QColor& tint) {
    _tint = tint;
    if (icon && _symbol) {
        icon->setPixmap(ferrowind::symbolIcon(*_symbol, tint).pixmap(icon->size()));
    }
    setBackground(Style::withOpacity(tint, 0.07), 12, Style::withOpacity(tint, 0.18));
}

}  // namespace quillfern
