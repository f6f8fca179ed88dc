/*
 * Lays out an optional symbol and a medium-weight caption label in a fixed-size row over a faint
 * tinted background, with the label text also drawn in the tint. The symbol is sized to that same
 * font's height, so it lines up with the text.
 */
#include "components/Chip.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "components/Style.hpp"

namespace quillfern {

Chip::Chip(const QString& text, std::optional<QString> symbol, const QColor& tint, QWidget* parent)
    : Panel(parent), _symbol(std::move(symbol)), _tint(tint) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    const QFont font = Style::font(Style::TextStyle::caption, QFont::Medium);
    if (_symbol) {
        const int size = QFontMetrics(font).height();
        row->addWidget(Style::symbolLabel(*_symbol, tint, size, this), 0, Qt::AlignVCenter);
    }
    label = Style::plainLabel(text, Style::TextStyle::caption, this);
    label->setFont(font);
    Style::setForeground(label, tint);
    row->addWidget(label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    setBackground(Style::withOpacity(tint, 0.12), -1);
}

QString Chip::text() const {
    return label->text();
}

}  // namespace quillfern
