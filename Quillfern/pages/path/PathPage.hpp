#pragma once

#include <QList>
#include <QWidget>

#include "pages/path/FadedList.hpp"

class QAction;
class QCheckBox;
class QLineEdit;
class QListView;
class QPushButton;

namespace quillfern {

class AppModel;
class Card;
class CodeBox;
class EnvToolbar;
class PathListModel;

// The PATH page: the ordered folder list of the working settings with its three switches, the
// folders' warnings, the add row, and the two PATH values Apply would produce. It edits only the
// model's working copy; its toolbar is the environment toolbar with an empty selection.
class PathPage : public QWidget {
    Q_OBJECT

public:
    explicit PathPage(AppModel& model, QWidget* parent = nullptr);

    QList<QAction*> toolbarActions() const;

    // Adds what the folder field holds, then clears it (Return in the field, or Add).
    void addFolder();

    QCheckBox* manageSwitch() const { return managePath; }
    QCheckBox* appsSwitch() const { return forApps; }
    QCheckBox* shellsSwitch() const { return forShells; }
    QListView* list() const { return _list; }
    PathListModel* rows() const { return listModel; }
    qreal listOpacity() const;
    QLineEdit* folderField() const { return folder; }
    QPushButton* addButton() const { return add; }
    QPushButton* chooseButton() const { return choose; }
    QPushButton* importButton() const { return import; }
    QWidget* summary() const { return _summary; }
    CodeBox* shellsBox() const { return shellsGet; }
    CodeBox* appsBox() const { return appsGet; }
    EnvToolbar* toolbar() const { return _toolbar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    AppModel& model;
    QCheckBox* managePath;
    QCheckBox* forApps;
    QCheckBox* forShells;
    FadedList* _list;
    PathListModel* listModel;
    QLineEdit* folder;
    QPushButton* add;
    QPushButton* choose;
    QPushButton* import;
    QWidget* _summary;
    CodeBox* shellsGet;
    CodeBox* appsGet;
    EnvToolbar* _toolbar;
};

}  // namespace quillfern
