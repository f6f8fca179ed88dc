#include "pages/path/FadedList.hpp"

#include <QPaintEvent>
#include <QPainter>

namespace quillfern {

void FadedList::setOpacity(qreal opacity) {
    if (opacity == _opacity) return;
    _opacity = opacity;
    // Faded, the viewport lets the page show through instead of filling itself opaque first.
    viewport()->setAutoFillBackground(_opacity >= 1.0);
    update();
    viewport()->update();
}

bool FadedList::event(QEvent* event) {
    // The frame, drawn on the list itself rather than on its viewport.
    if (event->type() == QEvent::Paint && _opacity < 1.0) {
        QPainter painter(this);
        painter.setOpacity(_opacity);
        drawFrame(&painter);
        return true;
    }
    return QListView::event(event);
}

void FadedList::paintEvent(QPaintEvent* event) {
    if (_opacity < 1.0) {
        // The background the viewport no longer fills itself; the delegate fades the rows.
        QPainter painter(viewport());
        painter.setOpacity(_opacity);
        painter.fillRect(event->rect(), palette().brush(viewport()->backgroundRole()));
    }
    QListView::paintEvent(event);
}

qreal FadedList::opacityOf(const QWidget* list) {
    const auto* faded = dynamic_cast<const FadedList*>(list);
    return faded ? faded->opacity() : 1.0;
}

}  // namespace quillfern
