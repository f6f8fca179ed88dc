// Placeholder bodies so that the model links; the hosts write pipeline work replaces this file.
#include <QFuture>

#include "AppModel.hpp"

namespace quillfern {

QFuture<void> AppModel::writeHosts(std::string, std::vector<HostsProfile>, QString, bool) {
    return QtFuture::makeReadyFuture();
}
QFuture<void> AppModel::applyHosts() { return QtFuture::makeReadyFuture(); }
QFuture<void> AppModel::switchProfile(const Uuid&, bool) { return QtFuture::makeReadyFuture(); }
QFuture<void> AppModel::restoreDefaultHosts() { return QtFuture::makeReadyFuture(); }
QFuture<void> AppModel::restoreHostsBackup(const Backup&) { return QtFuture::makeReadyFuture(); }
QFuture<void> AppModel::flushDNS() { return QtFuture::makeReadyFuture(); }
bool AppModel::ensureHelperReady() { return false; }
void AppModel::adoptWrittenFile(const std::vector<HostsProfile>&, bool) {}

}  // namespace quillfern
