#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace quillfern {

// A widget that paints a rounded background (and optionally a 1-point border inside it) behind
// its children: the shape under chips, cards, stats and code boxes. A radius of -1 paints a
// capsule.
class Panel : public QWidget {
    Q_OBJECT

public:
    explicit Panel(QWidget* parent = nullptr);

    void setBackground(QColor fill, qreal radius, std::optional<QColor> border = std::nullopt);
    QColor fill() const { return _fill; }
    std::optional<QColor> border() const { return _border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill = Qt::transparent;
    qreal _radius = 0;
    std::optional<QColor> _border;
};

}  // namespace quillfern
