// Shared pieces of the catalogue window tests: the window around a list the test made, the check
// that every row fits the fixed window, and screenshots for a person to look at.
#pragma once

#include <QtTest>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

#include "loomstead/MoreAppsListView.hpp"

namespace viewsupport {

// The catalogue window as showMoreAppsWindow makes it (440 x 400, not resizable), showing a list
// made by the test; the view takes the list over.
inline std::unique_ptr<QWidget> catalogueWindow(loomstead::MoreAppsList* list) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(loomstead::MoreAppsListView::title());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new loomstead::MoreAppsListView(list, window.get());
    list->setParent(view);
    layout->addWidget(view);
    window->setFixedSize(440, 400);
    return window;
}

inline QRect boxIn(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

inline QString describe(const QRect& r) {
    return QStringLiteral("%1..%2").arg(r.left()).arg(r.right());
}

// The group keeps the form's margins inside the window; every row lies within the group with its
// arrow whole and right of the texts; no text is cut short; nothing scrolls sideways.
inline void checkRowsFit(QWidget* window) {
    auto* scroll = window->findChild<QScrollArea*>();
    auto* group = window->findChild<QWidget*>(QStringLiteral("moreAppsGroup"));
    QVERIFY(scroll && group);
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    const QRect viewport = boxIn(scroll->viewport(), window);
    QVERIFY(window->rect().contains(viewport));
    const QRect groupBox = boxIn(group, window);
    QCOMPARE(groupBox.left(), viewport.left() + 20);
    QCOMPARE(groupBox.right(), viewport.right() - 20);

    const auto rows = group->findChildren<loomstead::MoreAppsLinkButton*>();
    QVERIFY(!rows.isEmpty());
    for (const auto* row : rows) {
        const QString id = row->objectName().isEmpty() ? QStringLiteral("full list") : row->objectName();
        const QRect rowBox = boxIn(row, window);
        QVERIFY2(rowBox.left() >= groupBox.left() && rowBox.right() <= groupBox.right(),
                 qPrintable(id + " spans " + describe(rowBox) + " in a group of " + describe(groupBox)));
        const auto* arrow = row->findChild<QLabel*>(QStringLiteral("arrow.up.forward.app"));
        QVERIFY2(arrow && arrow->isVisible(), qPrintable(id));
        const QRect arrowBox = boxIn(arrow, window);
        QVERIFY2(
            arrowBox.left() >= rowBox.left() && arrowBox.right() <= rowBox.right() &&
                arrowBox.right() < window->width(),
            qPrintable(id + "'s arrow spans " + describe(arrowBox) + " in a row of " + describe(rowBox)));
        for (const auto* text : row->findChildren<QLabel*>()) {
            if (text == arrow) continue;
            const QRect textBox = boxIn(text, window);
            QVERIFY2(textBox.right() < arrowBox.left(),
                     qPrintable(id + "'s " + text->objectName() + " runs under the arrow"));
            QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                     qPrintable(id + "'s " + text->objectName() + " is cut short"));
        }
    }
    const auto* footer = window->findChild<QLabel*>(QStringLiteral("footer"));
    QVERIFY(footer);
    QVERIFY(boxIn(footer, window).right() <= groupBox.right());
    QVERIFY(footer->height() >= footer->heightForWidth(footer->width()));
}

inline void saveScreenshot(QWidget* window, const QString& name) {
    QVERIFY(QDir().mkpath(QStringLiteral(LOOMSTEAD_SCREENSHOT_DIR)));
    QVERIFY(
        window->grab().save(QStringLiteral(LOOMSTEAD_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

}  // namespace viewsupport
