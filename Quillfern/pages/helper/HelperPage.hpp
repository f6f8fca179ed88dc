#pragma once

#include <QList>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QPushButton;

namespace quillfern {

class AppModel;
class Chip;

// The Helper page: what the privileged helper can and cannot do, its registration state, and
// the buttons that turn it on or off, open Login Items and read the state again. The main
// window gives it its padding and scrolling.
class HelperPage : public QWidget {
    Q_OBJECT

public:
    explicit HelperPage(AppModel& model, QWidget* parent = nullptr);

    // The page has no toolbar.
    QList<QAction*> toolbarActions() const { return {}; }

    Chip* stateChip() const { return chip; }
    QPushButton* turnOnButton() const { return turnOn; }
    QPushButton* turnOffButton() const { return turnOff; }
    QPushButton* loginItemsButton() const { return loginItems; }
    QPushButton* checkAgainButton() const { return checkAgain; }

private:
    void updateState();

    AppModel& model;
    QHBoxLayout* statusRow;
    Chip* chip = nullptr;
    QPushButton* turnOff;
    QPushButton* turnOn;
    QPushButton* loginItems;
    QPushButton* checkAgain;
};

}  // namespace quillfern
