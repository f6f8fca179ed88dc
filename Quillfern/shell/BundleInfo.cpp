/*
 * Supplies the application's information keys as a map filled from build macros, and reads text
 * values back out of such a map.
 */
#include "shell/BundleInfo.hpp"

#ifndef QUILLFERN_BUNDLE_IDENTIFIER
#error "The build names the application's information keys"
#endif

namespace quillfern {

QVariantMap mainBundleInfo() {
    return {
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral(QUILLFERN_BUNDLE_IDENTIFIER)},
        {QStringLiteral("CFBundleName"), QStringLiteral(QUILLFERN_BUNDLE_NAME)},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral(QUILLFERN_BUNDLE_DISPLAY_NAME)},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(QUILLFERN_BUNDLE_VERSION)},
    };
}

std::optional<QString> bundleString(const QVariantMap& info, const QString& key) {
    const auto found = info.constFind(key);
    // Only a value stored as a QString counts. A key holding any other type gives nullopt, just as
    // a missing key does.
    if (found == info.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
    return found->toString();
}

}  // namespace quillfern
