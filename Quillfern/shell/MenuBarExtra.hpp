#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "quillfern/Uuid.hpp"

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QVBoxLayout;

namespace quillfern {

class AppModel;
class ClampedLabel;
class WindowRegistry;

// The menu-bar window: the saved profiles with a switch each, the helper's state, the last error,
// and Flush DNS, Open Quillfern and Quit Quillfern. It keeps no state of its own: every switch
// shows the model's saved profiles. Each time it has been painted after being shown, it re-reads
// the hosts file.
class QuickSwitchView : public QWidget {
    Q_OBJECT

public:
    QuickSwitchView(AppModel& model, WindowRegistry& registry, QWidget* parent = nullptr);

    // One per saved profile, in the model's order.
    struct Row {
        Uuid profile;
        QWidget* row;
        QLabel* count;
        QCheckBox* toggle;
    };
    const std::vector<Row>& rows() const { return _rows; }
    QLabel* emptyText() const { return empty; }
    QProgressBar* busyIndicator() const { return busy; }
    QLabel* helperLine() const { return helper; }
    ClampedLabel* errorNotice() const { return notice; }
    QPushButton* flushButton() const { return flush; }
    QPushButton* openButton() const { return open; }
    QPushButton* quitButton() const { return quit; }

    // "1 line", else the number and " lines".
    static QString lineCount(int on);

    // Flipping a switch: the model writes the change; the switch follows the model.
    void setProfile(const Uuid& profile, bool on);
    void openMainWindow();

    // The size it is drawn at: 300 wide, as tall as what it shows at that width.
    QSize drawnSize() const;
    // Where a window of that size goes: centred under an icon in the upper half of the screen,
    // over one in the lower half, at the pointer when there is no icon; kept inside the area,
    // no taller than it (the rows then scroll).
    static QRect placement(QSize drawn, const std::optional<QRect>& icon, QPoint pointer, const QRect& area);
    // Shows it placed at the icon (or the pointer) on that screen; it keeps its place as its
    // content changes.
    void showAt(const std::optional<QRect>& icon, QPoint pointer);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    void updateBusy();
    void updateHelper();
    void updateNotice();
    void fitContent();
    void place();

    AppModel& model;
    WindowRegistry& registry;
    QLabel* empty;
    QProgressBar* busy;
    QScrollArea* rowsScroll;
    QVBoxLayout* rowsBox;
    std::optional<QRect> anchorIcon;
    QPoint anchorPointer;
    std::vector<Row> _rows;
    QLabel* helper;
    ClampedLabel* notice;
    QPushButton* flush;
    QPushButton* open;
    QPushButton* quit;
    bool syncAfterPaint = false;
};

// The application's item in the system tray: an icon that tells whether a saved profile is on,
// the menu-bar window at the icon when clicked, and the same commands as a menu where the tray
// offers only menus. Shortly after it appears it makes sure a main window is open.
class MenuBarExtra : public QObject {
    Q_OBJECT

public:
    MenuBarExtra(AppModel& model, WindowRegistry& registry, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // "network.badge.shield.half.filled" while a saved profile is on, else "network".
    static QString iconName(const AppModel& model);

    QSystemTrayIcon* trayIcon() const { return tray; }
    QuickSwitchView* popup() const { return view; }
    QMenu* menu() const { return contextMenu; }

    // Shows the menu-bar window at the tray icon (at the pointer when the tray tells no place).
    void showPopup();
    // Opens the main window unless a visible window's name begins with "main".
    void openMainWindowIfNone();

private:
    void updateIcon();
    void rebuildMenu();

    AppModel& model;
    WindowRegistry& registry;
    QSystemTrayIcon* tray;
    QMenu* contextMenu;
    QPointer<QuickSwitchView> view;
};

}  // namespace quillfern
