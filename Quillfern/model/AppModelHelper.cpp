#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>

#include "AppModel.hpp"

namespace quillfern {

namespace {

// Runs one service-management call off the main thread (it may wait for the authorisation
// prompt); gives the system's reason when it fails.
template <class Call>
QFuture<std::optional<std::string>> offMainThread(Call call) {
    return QtConcurrent::run([call]() -> std::optional<std::string> {
        try {
            call();
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
}

}  // namespace

QFuture<void> AppModel::turnHelperOn() {
    const auto service = _services.serviceManagement;
    if (!service) return QtFuture::makeReadyFuture();

    // Registering waits for the authorisation prompt: the window must keep drawing meanwhile.
    return offMainThread([service] { service->registerDaemon(); })
        .then(this, [this, service](const std::optional<std::string>& failure) {
            if (failure) {
                setNotice(Notice::error(
                    QStringLiteral("macOS needs your OK: switch Quillfern on in System Settings \u203A "
                                   "General \u203A Login Items & Extensions, then come back. (") +
                    QString::fromStdString(*failure) + QStringLiteral(")")));
            } else {
                setNotice(Notice::success(QStringLiteral("Quillfern Helper is on.")));
            }
            refreshHelperState();
            // Whichever notice was chosen: the user has to approve it there.
            if (_helperState == HelperState::needsApproval) service->openLoginItemsSettings();
        });
}

QFuture<void> AppModel::turnHelperOff() {
    const auto service = _services.serviceManagement;
    if (!service) return QtFuture::makeReadyFuture();

    // Unregistering waits for service management (and maybe a prompt): off the main thread.
    return offMainThread([service] { service->unregisterDaemon(); })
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

void AppModel::openLoginItemsSettings() {
    if (_services.serviceManagement) _services.serviceManagement->openLoginItemsSettings();
}

}  // namespace quillfern
