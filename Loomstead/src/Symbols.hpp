#pragma once

#include <QString>

namespace loomstead {

// The freedesktop theme icon that stands in for a system symbol; empty for an unknown symbol.
QString themeIconName(const QString& symbol);

}  // namespace loomstead
