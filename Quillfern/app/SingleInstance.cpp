/*
 * Keeps one running application per user folder: a QLockFile decides which process is first, and
 * that process listens on a local socket next to the lock. A later process that cannot take the
 * lock connects, sends one request line and waits for a fixed reply. defaultFolder picks and
 * checks the folder, and the constructor only prepares the lock and server. claim must then run
 * once, and the first instance needs a running event loop, because serve answers only from its
 * newConnection signal.
 */
#include "SingleInstance.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace quillfern {

namespace {

// The newline ends the request so serve can read it as one line; its 10 bytes also cap what serve
// buffers before it gives up on a peer.
const QByteArray openMain = "open main\n";
// handOver accepts only this exact reply, newline included.
const QByteArray answer = "ok\n";

// Made 0700 when missing; accepted only as a real folder of this user that others cannot enter.
bool privateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted so an existing folder still reaches the checks below; mkdir never widens
    // the mode of a folder that is already there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    // lstat does not follow links, so a symlink fails S_ISDIR even when it points at a private
    // folder.
    if (::lstat(native.constData(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
}

}  // namespace

std::optional<QString> SingleInstance::defaultFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        // For example uid 1000 gives /tmp/quillfern-1000, and that folder must itself pass
        // privateFolder.
        runtime = QStringLiteral("/tmp/quillfern-%1").arg(::geteuid());
        if (!privateFolder(runtime)) return std::nullopt;
    } else {
        struct stat status {};
        const QByteArray native = QFile::encodeName(runtime);
        // The runtime folder is checked with stat, so it may be a link. It must still resolve to a
        // folder owned by this user with no group or other permission bits.
        if (::stat(native.constData(), &status) != 0 || status.st_uid != ::geteuid() ||
            (status.st_mode & 0077) != 0)
            return std::nullopt;
    }
    const QString folder = runtime + QStringLiteral("/quillfern");
    if (!privateFolder(folder)) return std::nullopt;
    return folder;
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder(std::move(folder)), lock(this->folder + QStringLiteral("/app.lock")) {
    lock.setStaleLockTime(0);  // a lock counts while its process runs, however old
    // Restricts the socket file to the current user.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds answerTimeout) {
    // tryLock(0) does not wait: a held lock means another live instance, so the request goes to
    // it.
    if (!lock.tryLock(0)) return handOver(answerTimeout);
    // Holding the lock, any socket left here is a crashed instance's.
    const QString socket = folder + QStringLiteral("/app.sock");
    // Only the lock holder removes the socket file, so a live instance's socket is never removed.
    QLocalServer::removeServer(socket);
    server.listen(socket);
    return Claim::first;
}

SingleInstance::Claim SingleInstance::handOver(std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    // Each step below gets the whole timeout, so with the 5 s default, connecting, writing and
    // each read may each take up to 5 s.
    const int ms = static_cast<int>(timeout.count());
    socket.connectToServer(folder + QStringLiteral("/app.sock"));
    if (!socket.waitForConnected(ms)) return Claim::unanswered;
    socket.write(openMain);
    if (!socket.waitForBytesWritten(ms)) return Claim::unanswered;
    QByteArray reply;
    // Reading stops at a newline, once 3 bytes (the size of answer) have arrived, or when a read
    // times out. "ok\n" usually arrives in one read.
    while (!reply.contains('\n') && reply.size() < answer.size() && socket.waitForReadyRead(ms))
        reply += socket.readAll();
    return reply == answer ? Claim::handedOver : Claim::unanswered;
}

void SingleInstance::serve() {
    // Takes every queued connection, since one signal can stand for several.
    while (QLocalSocket* peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
            // One short line; anything else is dropped.
            if (!peer->canReadLine()) {
                // With no full line yet, more than 10 buffered bytes cannot be the request, so the
                // peer is cut off. Fewer bytes wait for the next readyRead.
                if (peer->bytesAvailable() > openMain.size()) peer->abort();
                return;
            }
            // readLine reads at most maxSize − 1 bytes, here 10, so a longer line is cut to 10
            // bytes and fails the comparison.
            if (peer->readLine(openMain.size() + 1) == openMain) {
                emit openRequested(QStringLiteral("main"));
                peer->write(answer);
                peer->flush();
            }
            // Every peer is disconnected after its first line, whether it matched or not; the
            // disconnect then leads to deleteLater.
            peer->disconnectFromServer();
        });
    }
}

}  // namespace quillfern
