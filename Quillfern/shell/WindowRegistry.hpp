#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace quillfern {

// The application's single-window scenes by identifier ("main", "help"): at most one top-level
// window per scene, made by the scene's factory on first open. The window carries the
// identifier as its objectName.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A second registration of the same identifier replaces the factory; an open window stays.
    void registerScene(const QString& id, std::function<QWidget*()> factory);

    // ifActive: the window takes the keyboard focus only while the application is active, so
    // opening does not activate the application by itself (the tray's start-up check).
    // activate: the window comes up as the active window (the launch, "Open Quillfern").
    enum class Activation { ifActive, activate };

    // Shows the scene's window, making it when there is none, and brings it to the front: out of
    // the minimised state and raised. An unknown scene, or a factory that makes nothing, gives
    // null.
    QWidget* open(const QString& id, Activation activation = Activation::ifActive);

    // The scene's window while it exists (shown or not), else null.
    QWidget* window(const QString& id) const;

private:
    QHash<QString, std::function<QWidget*()>> factories;
    QHash<QString, QPointer<QWidget>> windows;
};

}  // namespace quillfern
