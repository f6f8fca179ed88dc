#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace quillfern {

// The application's information keys, compiled in from the build in place of a bundle's
// property list: "CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName" and
// "CFBundleShortVersionString".
QVariantMap mainBundleInfo();

// The value of a key when it is a text, else none (a missing key, or a value of another type).
std::optional<QString> bundleString(const QVariantMap& info, const QString& key);

}  // namespace quillfern
