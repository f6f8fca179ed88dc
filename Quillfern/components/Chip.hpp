#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "components/Panel.hpp"

class QLabel;

namespace quillfern {

// A small capsule of text with an optional icon, in a tint: badges and profile chips.
class Chip : public Panel {
    Q_OBJECT

public:
    Chip(const QString& text, std::optional<QString> symbol, const QColor& tint, QWidget* parent = nullptr);

    QString text() const;
    const std::optional<QString>& symbol() const { return _symbol; }
    QColor tint() const { return _tint; }

private:
    QLabel* label;
    std::optional<QString> _symbol;
    QColor _tint;
};

}  // namespace quillfern
