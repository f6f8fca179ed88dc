// One application per user: the first launch holds the lock and listens; a later one asks it to
// open the main window and exits.
#include <QtTest>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

#include "SingleInstance.hpp"

using namespace quillfern;
using namespace std::chrono_literals;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondLaunchAsksTheFirstToOpenTheMainWindow() {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QSignalSpy requests(&first, &SingleInstance::openRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);

        // The second launch blocks on its answer, so it runs beside this thread's event loop.
        auto second = QtConcurrent::run([path = dir.path()] { return SingleInstance(path).claim(2s); });
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 5000);
        QCOMPARE(second.result(), SingleInstance::Claim::handedOver);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().first().toString(), QString("main"));
    }

    void aLockHolderThatDoesNotAnswerIsReported() {
        QTemporaryDir dir;
        QLockFile held(dir.filePath("app.lock"));
        QVERIFY(held.tryLock(0));
        QCOMPARE(SingleInstance(dir.path()).claim(300ms), SingleInstance::Claim::unanswered);
    }

    void leftoversOfAnEndedInstanceDoNotCount() {
        QTemporaryDir dir;
        {
            SingleInstance ended(dir.path());
            QCOMPARE(ended.claim(), SingleInstance::Claim::first);
        }
        QFile socket(dir.filePath("app.sock"));
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();
        SingleInstance next(dir.path());
        QCOMPARE(next.claim(), SingleInstance::Claim::first);
    }

    void theFolderIsPrivateToTheUser() {
        QTemporaryDir runtime;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        QCOMPARE(SingleInstance::defaultFolder(), std::optional<QString>(runtime.path() + "/quillfern"));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(runtime.path() + "/quillfern").constData(), &status) == 0);
        QCOMPARE(status.st_mode & 0777, 0700u);

        // A runtime folder others may enter, or a folder of ours that others may, is refused.
        QVERIFY(::chmod(QFile::encodeName(runtime.path() + "/quillfern").constData(), 0755) == 0);
        QCOMPARE(SingleInstance::defaultFolder(), std::nullopt);
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0755) == 0);
        QCOMPARE(SingleInstance::defaultFolder(), std::nullopt);

        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_SingleInstance.moc"
