/*
 * Builds and runs the application. main creates the QApplication, names it from the bundle's
 * information keys and turns off quitting on the last closed window. It then claims the single
 * instance: a later launch exits with 0 after handing over, or with 1 if the running copy does not
 * answer. After that it builds QuillfernApp from the shared model, the updater and the standard
 * environment, registers the scenes, opens the main window and forwards open requests from later
 * launches to the registry. didFinishLaunching is queued for the event loop's first turn. The
 * constructor gives the model its folder chooser and its way of bringing the application forward.
 */
#include "QuillfernApp.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <cstdio>

#include "AppModel.hpp"
#include "SingleInstance.hpp"
#include "ferrowind/MainBundle.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/help/HelpWindow.hpp"
#include "shell/BundleInfo.hpp"
#include "shell/MainWindow.hpp"
#include "shell/MenuBarExtra.hpp"
#include "shell/Updater.hpp"

namespace quillfern {

namespace {

// The information keys stand in for the bundle: the application's names and version, and what
// the window baseline and the catalogue read of it.
void describeApplication(QApplication& application) {
    const QVariantMap info = mainBundleInfo();
    // Missing keys become empty strings rather than failing.
    const QString identifier = bundleString(info, QStringLiteral("CFBundleIdentifier")).value_or(QString());
    application.setApplicationName(bundleString(info, QStringLiteral("CFBundleName")).value_or(QString()));
    application.setApplicationDisplayName(
        bundleString(info, QStringLiteral("CFBundleDisplayName")).value_or(QString()));
    application.setApplicationVersion(
        bundleString(info, QStringLiteral("CFBundleShortVersionString")).value_or(QString()));
    // The organisation domain is the first two dot-separated parts of the identifier, so "a.b.c"
    // gives "a.b".
    application.setOrganizationDomain(identifier.section(QLatin1Char('.'), 0, 1));
    application.setDesktopFileName(identifier);
    // The application's own texts are its English keys.
    ferrowind::MainBundle::set({identifier, {QStringLiteral("en")}, true});
}

// The folder panel: several folders at once, folders only.
std::optional<std::vector<std::string>> chooseFolders(const QString& prompt) {
    QFileDialog dialog(QApplication::activeWindow(), prompt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog, whose views allow a selection of several folders.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    // The dialog's internal views exist only because the non-native dialog was chosen above, and
    // switching them to extended selection is what allows several folders.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cancelling gives nullopt, which is kept distinct from an accepted but empty selection.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> folders;
    for (const QString& folder : dialog.selectedFiles())
        folders.push_back(QFile::encodeName(folder).toStdString());
    return folders;
}

}  // namespace

QuillfernApp::QuillfernApp(AppModel& model, Updater& updater, AppDelegate::Environment environment)
    : model(model), updater(updater), delegate(std::move(environment)) {
    model.setFolderChooser(chooseFolders);
    // Bringing the application forward: its main window, else its front ordinary window.
    model.setActivateApplication([this] {
        QWidget* target = registry.window(QStringLiteral("main"));
        // If the main window is missing or hidden, the loop keeps the last ordinary window in
        // topLevelWidgets order.
        if (!target || !target->isVisible()) {
            target = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (AppDelegate::isOrdinaryWindow(*window)) target = window;
        }
        if (!target) return;
        target->raise();
        target->activateWindow();
    });
}

QuillfernApp::~QuillfernApp() = default;

void QuillfernApp::body() {
    registry.registerScene(QStringLiteral("main"), [this] {
        auto* window = new MainWindow(model, registry, updater);
        // Closing the window deletes it, so a later open builds a new one from this factory.
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    registry.registerScene(QStringLiteral("help"), [this] {
        auto* window = new HelpWindow(registry);
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    // The tray item is held by the app, so it lives exactly as long as the app does.
    menuBarExtra = std::make_unique<MenuBarExtra>(model, registry);
    // The launch shows the main window as the active window, ready for the keyboard.
    registry.open(QStringLiteral("main"), WindowRegistry::Activation::activate);
}

int QuillfernApp::main(int argc, char** argv) {
    QApplication application(argc, argv);
    describeApplication(application);
    // The delegate decides what closing the last window does.
    application.setQuitOnLastWindowClosed(false);

    const auto folder = SingleInstance::defaultFolder();
    std::unique_ptr<SingleInstance> instance;
    if (folder) {
        instance = std::make_unique<SingleInstance>(*folder);
        // Any of the three claim outcomes decides whether this process goes on or exits now.
        switch (instance->claim()) {
            case SingleInstance::Claim::first:
                break;
            case SingleInstance::Claim::handedOver:
                return 0;
            case SingleInstance::Claim::unanswered:
                std::fputs("Quillfern is already running but does not answer.\n", stderr);
                return 1;
        }
    }

    ferrowind::installSymbolTheme();
    QuillfernApp app(AppModel::shared(), Updater::shared(), AppDelegate::Environment::standard());
    app.body();
    // Without a default folder there is no instance, so later launches are not forwarded here.
    if (instance) {
        QObject::connect(
            instance.get(), &SingleInstance::openRequested, &application,
            [&app](const QString& scene) { app.registry.open(scene, WindowRegistry::Activation::activate); });
    }
    // The call is queued so that it runs once exec has started, after the main window is up.
    QTimer::singleShot(0, &app.delegate, &AppDelegate::didFinishLaunching);
    application.exec();
    // The exit status is 0 whatever exec returns.
    return 0;
}

}  // namespace quillfern
