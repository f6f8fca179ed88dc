#pragma once

#include <QString>

#include <optional>

namespace loomstead {

// The components of a URI reference, split by the generic syntax of RFC 3986 and nothing more:
// no repair, no decoding, no case folding. Any character the syntax does not allow, a malformed
// percent escape or a misplaced delimiter makes the whole text not parse. Each optional part is
// absent when its delimiter is absent and present (possibly empty) when it is there.
struct UriParts {
    std::optional<QString> scheme;
    std::optional<QString> userInfo;
    std::optional<QString> host;  // present exactly when there is an authority ("//")
    std::optional<QString> port;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    // The text again, from the parts.
    QString text() const;
};

std::optional<UriParts> splitUri(const QString& text);

// ASCII lower case; hosts that pass the splitter are ASCII.
QString asciiLower(const QString& text);

}  // namespace loomstead
