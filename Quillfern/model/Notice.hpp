#pragma once

#include <QString>
#include <utility>

namespace quillfern {

// The outcome of one operation as the user sees it: one or more complete sentences, and whether
// it is a failure (or a warning that needs attention) rather than a success.
struct Notice {
    QString text;
    bool isError = false;

    static Notice success(QString text) { return Notice{std::move(text), false}; }
    static Notice error(QString text) { return Notice{std::move(text), true}; }

    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace quillfern
