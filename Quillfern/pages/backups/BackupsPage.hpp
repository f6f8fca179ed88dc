#pragma once

#include <QList>
#include <QWidget>
#include <vector>

#include "quillfern/BackupStore.hpp"

class QAction;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillfern {

class AppModel;

// One kind's copies inside its card: the eight newest as rows (date with seconds, Show, and
// Restore where the kind has it), then how many older ones there are.
class BackupList : public QWidget {
    Q_OBJECT

public:
    enum class Restore { none, hosts, zprofile };

    BackupList(AppModel& model, QString cardTitle, Restore restore, QWidget* parent = nullptr);

    void setBackups(const std::vector<Backup>& backups);
    // Shows nothing, not even that there are no copies.
    void clear();

    // What is shown, for tests: the rows' date texts, and the line about older copies ("" when
    // none); "No copies yet." shows as the only row text when the list is empty.
    QStringList rowTexts() const;
    QString olderText() const;
    QList<QPushButton*> showButtons() const;
    QList<QPushButton*> restoreButtons() const;

private:
    AppModel& model;
    QString cardTitle;
    Restore restore;
    std::vector<Backup> shown;
    QVBoxLayout* stack;
};

// The Backups page: restoring the default hosts file, undoing or switching off the environment,
// and the three kinds of backup copies. The main window gives it its padding and scrolling.
class BackupsPage : public QWidget {
    Q_OBJECT

public:
    explicit BackupsPage(AppModel& model, QWidget* parent = nullptr);

    // The page has no toolbar.
    QList<QAction*> toolbarActions() const { return {}; }

    // Switches every variable and PATH off in the working settings and applies that at once.
    void turnEverythingOff();

    QPushButton* restoreDefaultButton() const { return restoreDefault; }
    QLabel* environmentText() const { return undoText; }
    QPushButton* undoButton() const { return undo; }
    QPushButton* everythingOffButton() const { return everythingOff; }
    BackupList* hostsList() const { return hosts; }
    BackupList* zprofileList() const { return zprofile; }
    BackupList* agentList() const { return agent; }
    QPushButton* showInFinderButton() const { return showInFinder; }

private:
    void updateLists();
    void updateEnvironment();

    AppModel& model;
    QPushButton* restoreDefault;
    QLabel* undoText;
    QPushButton* undo;
    QPushButton* everythingOff;
    BackupList* hosts;
    BackupList* zprofile;
    BackupList* agent;
    QPushButton* showInFinder;
};

}  // namespace quillfern
