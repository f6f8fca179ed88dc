// Feeds arbitrary bytes to the catalogue's feed reader and validator, and the same bytes read as
// text to the link rule and the strict link splitter. A feed that is accepted must write back to
// JSON that reads as the same feed, and only links that pass the rule may become row links.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "StrictUri.hpp"
#include "loomstead/MoreAppsFeed.hpp"

using namespace loomstead;

namespace {

void checkFeed(const QByteArray& data) {
    MoreAppsFeed feed(0, {});
    try {
        feed = MoreAppsValidator::decode(data);
    } catch (const MoreAppsError& e) {
        if (e.kind() == MoreAppsError::Case::tooLarge && data.size() <= MoreAppsValidator::maxBytes)
            std::abort();
        return;
    }
    if (data.size() > MoreAppsValidator::maxBytes) std::abort();
    if (feed.apps.isEmpty() || feed.apps.size() > MoreAppsValidator::maxApps) std::abort();
    try {
        if (!(MoreAppsValidator::decode(feed.toJson()) == feed)) std::abort();
    } catch (const MoreAppsError&) {
        // A written feed can outgrow the limit through escapes; anything else is a fault.
        if (feed.toJson().size() <= MoreAppsValidator::maxBytes) std::abort();
    }
    for (const MoreAppsEntry& entry : feed.apps) {
        if (!MoreAppsValidator::isAllowedURL(entry.url)) std::abort();
        const auto link = entry.linkURL(QStringLiteral("quillfern"));
        if (!link || link->scheme() != QLatin1String("https")) std::abort();
        (void)entry.localizedName(QStringLiteral("es"));
    }
}

void checkLink(const QString& text) {
    const auto parts = splitUri(text);
    if (parts && parts->text() != text) std::abort();  // the splitter neither repairs nor drops
    if (MoreAppsValidator::isAllowedURL(text)) {
        if (!parts || !parts->host || parts->query || parts->fragment || parts->userInfo || parts->port)
            std::abort();
        const MoreAppsEntry entry(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("D"),
                                  QStringLiteral("doc"), QStringLiteral("blue"), text);
        if (!entry.linkURL(QStringLiteral("quillfern"))) std::abort();
    }
    (void)MoreAppsValidator::checkText(text, 40);
    (void)MoreAppsValidator::isIdentifier(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkFeed(bytes);
    checkLink(QString::fromUtf8(bytes));
    return 0;
}
