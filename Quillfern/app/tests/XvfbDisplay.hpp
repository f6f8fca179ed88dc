#pragma once

// A private X display for a test: Xvfb picks a free display number and tells it once it is ready.

#include <xcb/xcb.h>

#include <QProcess>
#include <QtTest>

namespace quillfern::testing {

class XvfbDisplay {
public:
    // The display's name (":N"), or empty when no server could be started.
    QByteArray start() {
        // Another server may be starting at the same moment; try again with a fresh number. The
        // server is told not to reset when its last client leaves, which would refuse the next.
        for (int attempt = 0; attempt < 3; ++attempt) {
            stop();
            server.start(QUILLFERN_XVFB,
                         {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1400x1000x24"});
            if (!server.waitForStarted()) continue;
            QElapsedTimer clock;
            clock.start();
            while (!server.canReadLine() && server.state() == QProcess::Running && clock.elapsed() < 20000)
                server.waitForReadyRead(100);
            if (!server.canReadLine()) continue;
            const QByteArray display = ":" + server.readLine().trimmed();
            if (reachable(display)) return display;
        }
        stop();
        return {};
    }

    // Stops the server this test started, by its PID.
    void stop() {
        if (server.state() == QProcess::NotRunning) return;
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    ~XvfbDisplay() { stop(); }

private:
    static bool reachable(const QByteArray& display) {
        xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
        const bool ok = connection && !xcb_connection_has_error(connection);
        if (connection) xcb_disconnect(connection);
        return ok;
    }

    QProcess server;
};

}  // namespace quillfern::testing
