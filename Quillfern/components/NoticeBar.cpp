/*
 * Shows a notice as a row made of a status icon, text clamped to three lines and a close button,
 * over a background painted a shade apart from the window colour with a hairline on top. The
 * constructor builds the widgets, then passes the notice to setNotice, which also replaces it with
 * later notices. The close button only runs the dismiss callback given at construction.
 */
#include "components/NoticeBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "components/ClampedLabel.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"

namespace quillfern {

NoticeBar::NoticeBar(const Notice& notice, std::function<void()> dismissAction, QWidget* parent)
    : QWidget(parent), dismiss(std::move(dismissAction)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    icon = new QLabel(this);
    icon->setFixedSize(Style::iconSize, Style::iconSize);
    text = new ClampedLabel(QString(), 3, this);
    text->setFont(Style::font(Style::TextStyle::body));
    closeButton = new QToolButton(this);
    closeButton->setAutoRaise(true);
    closeButton->setIcon(ferrowind::symbolIcon(QStringLiteral("xmark"), Style::secondary()));
    closeButton->setAccessibleName(tr("Dismiss"));
    closeButton->setToolTip(tr("Dismiss"));
    connect(closeButton, &QToolButton::clicked, this, [this] {
        // An empty callback leaves the button doing nothing.
        if (dismiss) dismiss();
    });
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(closeButton, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setNotice(notice);
}

void NoticeBar::setNotice(const Notice& notice) {
    _notice = notice;
    const QString symbol = notice.isError ? QStringLiteral("exclamationmark.triangle.fill")
                                          : QStringLiteral("checkmark.circle.fill");
    const QColor tint = notice.isError ? Style::orange() : Style::green();
    icon->setPixmap(ferrowind::symbolIcon(symbol, tint).pixmap(Style::iconSize, Style::iconSize));
    // The pixmap alone does not keep the symbol name, so it is recorded on the label, where it can
    // be read back.
    icon->setProperty("symbol", symbol);
    text->setText(notice.text);
    setAccessibleName(notice.text);
}

void NoticeBar::paintEvent(QPaintEvent*) {
    // The bar material: the window's colour, a shade apart from the page, with a hairline on top.
    QPainter painter(this);
    const QColor base = palette().color(QPalette::Window);
    // Light windows (lightness above 128) get a fill 4% darker, and dark ones a fill 15% lighter.
    painter.fillRect(rect(), base.lightness() > 128 ? base.darker(104) : base.lighter(115));
    painter.setPen(Style::withOpacity(Style::primary(), 0.12));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

}  // namespace quillfern
