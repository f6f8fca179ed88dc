#pragma once

#include <memory>

#include "AppDelegate.hpp"
#include "shell/WindowRegistry.hpp"

namespace quillfern {

class AppModel;
class Updater;

// The application: the one model, the delegate, and the scenes: the main window ("main", shown
// at launch), the tray item, and the help window ("help", never shown at launch).
class QuillfernApp {
public:
    // The program's entry: returns the process's exit status once the application quits.
    static int main(int argc, char** argv);

    QuillfernApp(AppModel& model, Updater& updater, AppDelegate::Environment environment);
    ~QuillfernApp();

    // Registers the scenes, puts up the tray item and opens the main window.
    void body();

    AppModel& model;
    Updater& updater;
    WindowRegistry registry;
    AppDelegate delegate;

private:
    std::unique_ptr<QObject> menuBarExtra;
};

}  // namespace quillfern
