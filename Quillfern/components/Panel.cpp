/*
 * Stores a background and paints it: setBackground keeps fill, corner radius and optional border
 * and asks for a repaint, and paintEvent fills an antialiased rounded rectangle, then strokes the
 * border over it.
 */
#include "components/Panel.hpp"

#include <QPainter>
#include <QPainterPath>

namespace quillfern {

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::setBackground(QColor fill, qreal radius, std::optional<QColor> border) {
    _fill = fill;
    _radius = radius;
    _border = border;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so the 1-point border stroke falls on whole pixels within the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius gives half the height: a 24-high panel has a 23-high shape and an 11.5
    // radius.
    const qreal radius = _radius < 0 ? shape.height() / 2 : _radius;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, _fill);
    if (_border) {
        painter.setPen(QPen(*_border, 1));
        painter.drawPath(path);
    }
}

}  // namespace quillfern
