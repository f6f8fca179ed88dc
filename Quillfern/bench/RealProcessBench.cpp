// What a person waits for in the real application: the quillfern binary and the QuillfernHelper
// daemon (standalone, on a scratch socket and hosts file) under a private Xvfb server, a fresh
// pair of processes per run, for the benchmarks' 8 MiB hosts file and for an 80-line one.
//
// Figures per run, all from outside the process (X server pixels, the file on disk):
//   painted  start to the first frame of the main window that is not black
//   rows     start to the window's settled image (the Hosts File page with its rows)
//   disk     Ctrl+S (after adding a line) to the new text in the hosts file
//   saved    Ctrl+S to the window's settled image (the "Saved" notice, no "Unsaved" badge)
// A change of the window counts when more than a few hundred pixels differ (a text cursor's
// blink does not); the image is settled once it has not changed for a second and the application
// has used no processor time for half a second.
//
// build/default/Quillfern/bench/quillfern_real_bench [--runs N] [--only big|small]
//     [--app quillfern] [--helper QuillfernHelper] [--display N]
// Another build's binaries may be measured; each needs its signature record beside it.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostsBenchFile.hpp"
#include "quillfern/HostsCheck.hpp"

using namespace quillfern;

namespace {

QString appExecutable = QStringLiteral(QUILLFERN_APP_EXECUTABLE);
QString helperExecutable = QStringLiteral(QUILLFERN_HELPER_EXECUTABLE);
constexpr const char* xvfbExecutable = QUILLFERN_XVFB;
constexpr const char* xdotoolExecutable = QUILLFERN_XDOTOOL;

constexpr int settleMs = 1000;
constexpr int changedPixels = 300;
const bool debug = std::getenv("QUILLFERN_BENCH_DEBUG") != nullptr;
const QString addedName = QStringLiteral("bench.quillfern.test");

// An 80-line file like the big one: the default lines, a local section and block-list entries.
std::string smallHostsFile() {
    bench::Random r;
    std::string text(HostsDefaults::text);
    text += "\n# Local development\n127.0.0.1\tdev.test api.dev.test www.dev.test\n";
    for (int i = 0; i < 68; ++i) text += bench::entryLine(r) + "\n";
    return text;
}

// The processes of a run end with the benchmark, however it ends.
void dieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class Display {
public:
    ~Display() {
        if (connection) xcb_disconnect(connection);
        stop(server);
    }

    // On the given display number, or on one the server picks.
    bool start(const QString& number) {
        dieWithParent(server);
        const QStringList options{"-noreset", "-nolisten", "tcp", "-screen", "0", "1400x1000x24"};
        if (number.isEmpty()) {
            server.start(xvfbExecutable, QStringList{"-displayfd", "1"} + options);
            if (!server.waitForStarted()) return false;
            while (!server.canReadLine() && server.state() == QProcess::Running) server.waitForReadyRead(100);
            if (!server.canReadLine()) return false;
            name = ":" + server.readLine().trimmed();
        } else {
            server.setStandardErrorFile(QProcess::nullDevice());
            server.start(xvfbExecutable, QStringList{":" + number} + options);
            if (!server.waitForStarted()) return false;
            for (int i = 0; i < 100 && !QFileInfo::exists("/tmp/.X11-unix/X" + number); ++i)
                QThread::msleep(50);
            name = ":" + number.toLatin1();
        }
        connection = xcb_connect(name.constData(), nullptr);
        if (!connection || xcb_connection_has_error(connection)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        netWmName = atom("_NET_WM_NAME");
        return true;
    }

    // The first viewable top-level window with exactly this title, or 0.
    xcb_window_t window(const QByteArray& title) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (!tree) return 0;
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable) continue;
            auto* property = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, children[i], netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr);
            if (property) {
                const QByteArray value(static_cast<const char*>(xcb_get_property_value(property)),
                                       xcb_get_property_value_length(property));
                // Qt names a dialog's window "<title> — <application>".
                if (value == title || value.startsWith(title + " \xE2\x80\x94 ")) found = children[i];
            }
            free(property);
        }
        free(tree);
        return found;
    }

    // The window's pixels; empty when it is gone.
    std::vector<std::uint32_t> grab(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry) return {};
        const auto width = geometry->width, height = geometry->height;
        free(geometry);
        auto* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!image) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        std::vector<std::uint32_t> pixels(data, data + xcb_get_image_data_length(image) / 4);
        free(image);
        return pixels;
    }

    std::pair<int, int> size(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry) return {0, 0};
        const std::pair<int, int> result(geometry->width, geometry->height);
        free(geometry);
        return result;
    }

    QByteArray name;

private:
    xcb_atom_t atom(const char* atomName) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(atomName), atomName), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        free(reply);
        return value;
    }

    QProcess server;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netWmName = 0;
};

// Painted: at most a tenth of the window is black (an unpainted window is black all over).
bool painted(const std::vector<std::uint32_t>& pixels) {
    if (pixels.empty()) return false;
    const auto black =
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0; });
    return black * 10 < static_cast<std::ptrdiff_t>(pixels.size());
}

bool differs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return true;
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (((a[i] ^ b[i]) & 0xFFFFFF) && ++count > changedPixels) return true;
    }
    return false;
}

struct Run {
    double painted = -1, rows = -1, disk = -1, saved = -1;
};

class Bench {
public:
    Bench(Display& display, const QByteArray& hosts) : display(display), hosts(hosts) {}

    std::optional<Run> run() {
        QTemporaryDir dir;
        const auto path = [&](const QString& name) { return dir.filePath(name); };
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("run");
        QDir(dir.path()).mkpath("tools");
        ::chmod(QFile::encodeName(path("run")).constData(), 0700);
        writeAll(path("hosts"), hosts);
        for (const QString tool : {"dscacheutil", "killall", "launchctl"}) {
            writeAll(path("tools/" + tool), "#!/bin/sh\nexit 0\n");
            ::chmod(QFile::encodeName(path("tools/" + tool)).constData(), 0755);
        }

        QProcess helper;
        dieWithParent(helper);
        helper.setStandardOutputFile(QProcess::nullDevice());
        if (!debug) helper.setStandardErrorFile(QProcess::nullDevice());
        helper.start(helperExecutable,
                     {"--socket", path("run/helper.sock"), "--hosts", path("hosts"), "--backups",
                      path("daemon-backups"), "--tool-dir", path("tools"), "--idle-limit", "600"});
        if (!helper.waitForStarted()) return fail("the helper did not start");
        auto stopHelper = qScopeGuard([&] { stop(helper); });
        for (int i = 0; i < 200 && !QFileInfo::exists(path("run/helper.sock")); ++i) QThread::msleep(10);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "SESSION_MANAGER"})
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", QString::fromLatin1(display.name));
        environment.insert("HOME", path("home"));
        environment.insert("XDG_RUNTIME_DIR", path("run"));
        environment.insert("QUILLFERN_HELPER_SOCKET", path("run/helper.sock"));
        environment.insert("QUILLFERN_HOSTS_FILE", path("hosts"));

        QProcess app;
        dieWithParent(app);
        app.setProcessEnvironment(environment);
        app.setStandardOutputFile(QProcess::nullDevice());
        if (!debug) app.setStandardErrorFile(QProcess::nullDevice());
        Run result;
        QElapsedTimer clock;
        clock.start();
        app.start(appExecutable);
        if (!app.waitForStarted()) return fail("the application did not start");
        auto stopApp = qScopeGuard([&] { stop(app); });

        xcb_window_t main = 0;
        while (!(main = display.window("Quillfern"))) {
            if (clock.elapsed() > 30000) return fail("no main window");
            QThread::usleep(500);
        }
        // Start: the first painted frame, then the time the image reached its settled state.
        std::vector<std::uint32_t> last;
        const double lastChange =
            watch(main, app.processId(), clock, last, [&](double at, const auto& frame, double) {
                if (result.painted < 0 && painted(frame)) result.painted = at;
                return result.painted >= 0;
            });
        if (lastChange < 0) return fail("the window did not settle");
        result.rows = std::max(lastChange, result.painted);
        if (debug) {
            QElapsedTimer grabClock;
            grabClock.start();
            for (int i = 0; i < 20; ++i) display.grab(main);
            std::fprintf(stderr, "one grab: %.1f ms\n", grabClock.nsecsElapsed() / 20e6);
        }

        // An edit: a new line from the keyboard, as a person adds one.
        xdotool({"windowfocus", "--sync", QString::number(main)});
        xdotool({"key", "ctrl+n"});
        xcb_window_t editor = 0;
        for (int i = 0; i < 1000 && !(editor = display.window("New Hosts Line")); ++i) QThread::msleep(10);
        if (!editor) {
            dump(main, "/tmp/quillfern-bench-failed.png");
            return fail("no entry editor");
        }
        xdotool({"windowfocus", "--sync", QString::number(editor)});
        xdotool({"key", "Tab"});
        xdotool({"type", "--delay", "5", addedName});
        xdotool({"key", "Return"});
        for (int i = 0; i < 1000 && display.window("New Hosts Line"); ++i) QThread::msleep(10);
        xdotool({"windowfocus", "--sync", QString::number(main)});
        if (!settle(main, app.processId(), clock)) return fail("the window did not settle after the edit");

        // Ctrl+S: the file on disk (a watcher thread), and the window's settled image.
        struct stat before {};
        ::stat(QFile::encodeName(path("hosts")).constData(), &before);
        std::atomic<double> diskAt{-1};
        std::atomic<bool> quit{false};
        const QByteArray hostsPath = QFile::encodeName(path("hosts"));
        std::thread watcher([&] {
            while (!quit) {
                struct stat now {};
                if (::stat(hostsPath.constData(), &now) == 0 &&
                    (now.st_ino != before.st_ino || now.st_size != before.st_size)) {
                    const double at = clock.nsecsElapsed() / 1e6;
                    QFile file(QString::fromLocal8Bit(hostsPath));
                    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(addedName.toUtf8())) {
                        diskAt = at;
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        auto joinWatcher = qScopeGuard([&] {
            quit = true;
            watcher.join();
        });
        last = display.grab(main);
        const double pressed = clock.nsecsElapsed() / 1e6;
        xdotool({"key", "ctrl+s"});
        // The notice can only follow the write: the window settles after a change past it.
        const double savedAt =
            watch(main, app.processId(), clock, last,
                  [&](double, const auto&, double lastChange) { return diskAt >= 0 && lastChange > diskAt; });
        if (diskAt < 0) {
            dump(main, "/tmp/quillfern-bench-failed.png");
            return fail("the new line never reached the file");
        }
        result.disk = diskAt - pressed;
        if (savedAt < diskAt) return fail("the window did not change after the write");
        result.saved = savedAt - pressed;
        return result;
    }

private:
    std::optional<Run> fail(const char* why) {
        std::fprintf(stderr, "run failed: %s\n", why);
        return std::nullopt;
    }

    // A look at the window when a run fails.
    void dump(xcb_window_t window, const char* file) {
        auto pixels = display.grab(window);
        const auto size = display.size(window);
        if (pixels.size() != std::size_t(size.first) * size.second) return;
        QImage(reinterpret_cast<const uchar*>(pixels.data()), size.first, size.second, QImage::Format_RGB32)
            .save(QString::fromLatin1(file));
    }

    // Grabs frames until the window has not changed for settleMs while the application used no
    // processor time for half a second, and mayEnd (time, frame, time of the last change) agrees.
    // The time of the last change, or -1 after a minute.
    template <class MayEnd>
    double watch(xcb_window_t window, qint64 pid, QElapsedTimer& clock, std::vector<std::uint32_t>& last,
                 MayEnd&& mayEnd) {
        const double start = clock.nsecsElapsed() / 1e6;
        double lastChange = start;
        long cpuMark = cpuTicks(pid);
        double cpuMarkAt = start;
        while (true) {
            // A frame every few milliseconds: finer than a screen's refresh, and the grabs (and
            // the X server's copies) leave the processor to the application.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const double at = clock.nsecsElapsed() / 1e6;
            std::vector<std::uint32_t> frame = display.grab(window);
            const long ticks = cpuTicks(pid);
            if (ticks - cpuMark > 1) {
                cpuMark = ticks;
                cpuMarkAt = at;
            }
            if (differs(frame, last)) {
                last = std::move(frame);
                lastChange = at;
            } else if (mayEnd(at, last, lastChange) && at - lastChange > settleMs && at - cpuMarkAt > 500) {
                return lastChange;
            }
            if (at - start > 60000) return -1;
        }
    }

    bool settle(xcb_window_t window, qint64 pid, QElapsedTimer& clock) {
        std::vector<std::uint32_t> last;
        return watch(window, pid, clock, last, [](double, const auto&, double) { return true; }) >= 0;
    }

    // User and system time of a process, in clock ticks.
    static long cpuTicks(qint64 pid) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QByteArray stat = file.readAll();
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : 0;
    }

    void xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLatin1(display.name));
        tool.setProcessEnvironment(environment);
        tool.start(xdotoolExecutable, arguments);
        tool.waitForFinished(10000);
    }

    Display& display;
    QByteArray hosts;
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int runs = 5;
    QString only;
    QString displayNumber;
    const QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else if (arguments[i] == "--only" && i + 1 < arguments.size())
            only = arguments[++i];
        else if (arguments[i] == "--display" && i + 1 < arguments.size())
            displayNumber = arguments[++i];
        else if (arguments[i] == "--app" && i + 1 < arguments.size())
            appExecutable = arguments[++i];
        else if (arguments[i] == "--helper" && i + 1 < arguments.size())
            helperExecutable = arguments[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--only big|small] [--app quillfern] [--helper "
                         "QuillfernHelper] [--display N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!*xvfbExecutable || !*xdotoolExecutable) {
        std::fprintf(stderr, "Xvfb and xdotool are needed (scripts/setup installs them)\n");
        return 1;
    }
    Display display;
    if (!display.start(displayNumber)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }

    struct File {
        const char* name;
        std::string text;
    };
    std::vector<File> files;
    if (only.isEmpty() || only == "small") files.push_back({"small", smallHostsFile()});
    if (only.isEmpty() || only == "big")
        files.push_back({"big", bench::generateHostsFile(HostsCheck::writeLimit)});

    std::map<std::string, std::vector<Run>> results;
    // Runs alternate between the files, so a busy spell of the machine hits both alike.
    for (int i = 0; i < runs; ++i) {
        for (const File& file : files) {
            Bench bench(display, QByteArray::fromStdString(file.text));
            if (auto run = bench.run()) {
                results[file.name].push_back(*run);
                std::fprintf(stderr, "%-5s run %d: painted %7.1f  rows %7.1f  disk %7.1f  saved %7.1f ms\n",
                             file.name, i + 1, run->painted, run->rows, run->disk, run->saved);
            }
        }
    }

    std::printf("\n%-6s %6s %6s %9s %9s %9s %9s   (medians, ms)\n", "file", "lines", "runs", "painted",
                "rows", "disk", "saved");
    for (const File& file : files) {
        const auto& list = results[file.name];
        const auto figure = [&](double Run::*field) {
            std::vector<double> values;
            for (const Run& run : list) values.push_back(run.*field);
            return median(values);
        };
        const auto lines = std::count(file.text.begin(), file.text.end(), '\n');
        std::printf("%-6s %6ld %6zu %9.0f %9.0f %9.0f %9.0f\n", file.name, long(lines), list.size(),
                    figure(&Run::painted), figure(&Run::rows), figure(&Run::disk), figure(&Run::saved));
    }
    return 0;
}
