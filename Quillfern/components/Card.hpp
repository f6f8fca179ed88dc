#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "components/Panel.hpp"

class QLabel;
class QVBoxLayout;

namespace quillfern {

// A titled, tinted box whose content is stacked under the title.
class Card : public Panel {
    Q_OBJECT

public:
    // content adds the views stacked under the title to the given layout.
    Card(const QString& title, std::optional<QString> symbol, const QColor& tint,
         const std::function<void(QVBoxLayout*)>& content = {}, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    const std::optional<QString>& symbol() const { return _symbol; }
    QColor tint() const { return _tint; }
    // Changes the tint of the icon and the box.
    void setTint(const QColor& tint);
    // Where the content goes.
    QVBoxLayout* contentLayout() const { return content; }

private:
    QLabel* titleLabel;
    QLabel* icon = nullptr;
    QVBoxLayout* content;
    std::optional<QString> _symbol;
    QColor _tint;
};

}  // namespace quillfern
