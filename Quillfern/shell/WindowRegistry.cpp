/*
 * Maps scene identifiers to factories and to the windows they made, held as QPointer so a deleted
 * window reads as null and is made again on the next open. open reuses or makes the window, then
 * shows it out of the minimised state, raises it and activates it as the Activation and the
 * application's state allow.
 */
#include "shell/WindowRegistry.hpp"

#include <QGuiApplication>

namespace quillfern {

void WindowRegistry::registerScene(const QString& id, std::function<QWidget*()> factory) {
    factories.insert(id, std::move(factory));
}

QWidget* WindowRegistry::open(const QString& id, Activation activation) {
    const bool active =
        activation == Activation::activate || QGuiApplication::applicationState() == Qt::ApplicationActive;
    QWidget* w = window(id);
    if (!w) {
        const auto factory = factories.value(id);
        if (!factory) return nullptr;
        w = factory();
        if (!w) return nullptr;
        w->setObjectName(id);
        windows.insert(id, w);
    }
    // A window first mapped while another application is in front must not take the focus.
    const bool quiet = !active && !w->isVisible();
    if (quiet) w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    if (quiet) w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    w->raise();
    if (active) w->activateWindow();
    return w;
}

QWidget* WindowRegistry::window(const QString& id) const {
    return windows.value(id);
}

}  // namespace quillfern
