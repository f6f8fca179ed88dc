/*
 * Reveals a file in the desktop's file manager through the session bus's FileManager1 ShowItems
 * call. It falls back to opening the path with xdg-open when no session bus is connected or the
 * call fails. The call is asynchronous: a heap watcher keeps the path for the fallback and deletes
 * itself after the answer.
 */
#include "FileManager.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillfern::FileManager {

namespace {

// Started detached, so the app neither waits for the opener nor owns its process.
void openWithDesktop(const QString& path) {
    QProcess::startDetached(QStringLiteral("/usr/bin/xdg-open"), {path});
}

}  // namespace

void reveal(const std::filesystem::path& item) {
    const QString path = QString::fromStdString(item.string());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithDesktop(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs followed by a startup id string.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The file manager may first have to start: wait for its answer without blocking the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, path] {
        if (watcher->isError()) openWithDesktop(path);
        watcher->deleteLater();
    });
}

}  // namespace quillfern::FileManager
