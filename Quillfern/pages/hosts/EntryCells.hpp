#pragma once

#include <QColor>
#include <QFont>
#include <QVariant>

#include "quillfern/HostEntry.hpp"

namespace quillfern {

// The four entry columns that the Hosts File and Profiles tables share: the check, the address,
// the names and the comment. Only the Hosts File page dims the rows that are off.
class EntryCells {
public:
    enum Column { on, address, names, comment };

    explicit EntryCells(bool dimOff);

    QVariant data(const HostEntry& entry, int column, int role) const;
    // The column titles; none past the four.
    static QVariant header(int section);

private:
    bool dimOff;
    QFont monospaced;
    QColor secondary;
};

}  // namespace quillfern
