#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>

#include "AppModel.hpp"

namespace quillfern {

QFuture<void> AppModel::turnHelperOn() {
    const auto service = _services.serviceManagement;
    if (!service) return QtFuture::makeReadyFuture();

    // Registering may show the system's authorisation prompt; it runs here on the main thread.
    try {
        service->registerDaemon();
        setNotice(Notice::success(QStringLiteral("Quillfern Helper is on.")));
    } catch (const std::exception& error) {
        setNotice(Notice::error(
            QStringLiteral(
                "macOS needs your OK: switch Quillfern on in System Settings \u203A General \u203A Login "
                "Items & Extensions, then come back. (") +
            QString::fromUtf8(error.what()) + QStringLiteral(")")));
    }
    refreshHelperState();
    // Whichever notice was chosen: the user has to approve it there.
    if (_helperState == HelperState::needsApproval) service->openLoginItemsSettings();
    return QtFuture::makeReadyFuture();
}

QFuture<void> AppModel::turnHelperOff() {
    const auto service = _services.serviceManagement;
    if (!service) return QtFuture::makeReadyFuture();

    // Unregistering waits for service management (and maybe a prompt): off the main thread.
    return QtConcurrent::run([service]() -> std::optional<std::string> {
               try {
                   service->unregisterDaemon();
                   return std::nullopt;
               } catch (const std::exception& error) {
                   return std::string(error.what());
               }
           })
        .then(this, [this](const std::optional<std::string>& failure) {
            if (failure) {
                setNotice(Notice::error(QStringLiteral("Couldn't turn the helper off: ") +
                                        QString::fromStdString(*failure)));
            } else {
                setNotice(Notice::success(QStringLiteral(
                    "Quillfern Helper is off. Quillfern can still read and check the hosts file.")));
            }
            refreshHelperState();
        });
}

}  // namespace quillfern
