#pragma once

#include <QMainWindow>
#include <QPointer>

#include "Pane.hpp"

class QAction;
#include <QMessageBox>
class QScrollArea;
class QToolBar;
class QVBoxLayout;

namespace quillfern {

class AppModel;
class NoticeBar;
class Sidebar;
class Updater;
class WindowRegistry;

// The main window, scene "main": the sidebar and the shown page with the model's notice at its
// foot, the application's menus, the model's editor sheets and preview, and the confirmation
// before the default hosts file is restored. Its state is the model's; each time it is shown
// (not when it comes back from being minimised) it loads the model from disk.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The content below the menu bar and the toolbar.
    static constexpr QSize minimumContentSize{940, 620};
    static constexpr QSize defaultContentSize{1120, 760};

    MainWindow(AppModel& model, WindowRegistry& registry, Updater& updater, QWidget* parent = nullptr);

    Sidebar* sidebar() const { return _sidebar; }
    // The page shown now (inside its scroll area for Backups and Helper).
    QWidget* page() const { return _page; }
    QToolBar* pageToolBar() const { return toolBar; }
    NoticeBar* noticeBar() const { return _noticeBar; }
    QMessageBox* restoreConfirmation() const { return restoreDialog; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The load of a window shown anew, once its first frame is on screen.
    void loadWhenPainted();
    void loadIfPending();
    void showPane();
    void showNotice();
    void showRestoreConfirmation();

    AppModel& model;
    Sidebar* _sidebar;
    QVBoxLayout* detail;
    QToolBar* toolBar;
    QWidget* _page = nullptr;
    NoticeBar* _noticeBar = nullptr;
    QPointer<QMessageBox> restoreDialog;
    bool loadPending = false;
};

}  // namespace quillfern
