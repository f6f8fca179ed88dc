#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace quillfern {

// One application per user: two models would overwrite each other's files. The first instance
// holds a lock in the user's private runtime folder and listens on a socket beside it; a later
// launch asks it to open the main window and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first,       // this process is the application; openRequested follows later launches
        handedOver,  // another instance runs and has been asked to open the main window
        unanswered,  // another instance holds the lock but did not answer
    };

    // The folder for the lock and the socket: <runtime>/quillfern, where runtime is
    // $XDG_RUNTIME_DIR, else /tmp/quillfern-<uid>. Made 0700 when missing; none when it is not
    // this user's own private folder.
    static std::optional<QString> defaultFolder();

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim(std::chrono::milliseconds answerTimeout = std::chrono::seconds(5));

signals:
    void openRequested(const QString& scene);

private:
    void serve();
    Claim handOver(std::chrono::milliseconds timeout);

    QString folder;
    QLockFile lock;
    QLocalServer server;
};

}  // namespace quillfern
