// Placeholder bodies so that the model links; the helper registration work replaces this file.
#include <QFuture>

#include "AppModel.hpp"

namespace quillfern {

QFuture<void> AppModel::turnHelperOn() { return QtFuture::makeReadyFuture(); }
QFuture<void> AppModel::turnHelperOff() { return QtFuture::makeReadyFuture(); }

}  // namespace quillfern
