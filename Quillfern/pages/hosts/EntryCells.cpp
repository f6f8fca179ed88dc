/*
 * Turns one HostEntry plus a column and role into the value a Qt item model returns, so both
 * tables present the four shared columns the same way. The monospaced font and the secondary
 * colour are fetched once in the constructor and reused for every cell. Any column or role not
 * handled falls through to an empty QVariant, which Qt treats as "use the default".
 */
#include "pages/hosts/EntryCells.hpp"

#include <QCoreApplication>

#include "components/Style.hpp"

namespace quillfern {

EntryCells::EntryCells(bool dimOff)
    : dimOff(dimOff), monospaced(Style::monospaced(Style::TextStyle::body)), secondary(Style::secondary()) {}

QVariant EntryCells::data(const HostEntry& entry, int column, int role) const {
    // An entry is dimmed only when this instance was built with dimOff and the entry is off. The
    // comment column ignores this flag and is always drawn in the secondary colour.
    const bool dimmed = dimOff && !entry.enabled;
    switch (column) {
        case on:
            if (role == Qt::CheckStateRole) return entry.enabled ? Qt::Checked : Qt::Unchecked;
            // The check column shows no text, so screen readers get the entry's names followed by
            // " on".
            if (role == Qt::AccessibleTextRole)
                return QString::fromStdString(entry.hostnamesText()) + QStringLiteral(" on");
            break;
        case address:
            if (role == Qt::DisplayRole) return QString::fromStdString(entry.address);
            if (role == Qt::FontRole) return monospaced;
            if (role == Qt::ForegroundRole && dimmed) return secondary;
            break;
        case names:
            if (role == Qt::DisplayRole) return QString::fromStdString(entry.hostnamesText());
            if (role == Qt::ForegroundRole && dimmed) return secondary;
            break;
        case comment:
            if (role == Qt::DisplayRole) return QString::fromStdString(entry.comment);
            if (role == Qt::ForegroundRole) return secondary;
            break;
    }
    return {};
}

// The class is not a QObject and has no tr(), so the titles are translated under the "EntryCells"
// context.
QVariant EntryCells::header(int section) {
    switch (section) {
        case on:
            return QCoreApplication::translate("EntryCells", "On");
        case address:
            return QCoreApplication::translate("EntryCells", "Address");
        case names:
            return QCoreApplication::translate("EntryCells", "Names");
        case comment:
            return QCoreApplication::translate("EntryCells", "Comment");
        default:
            return {};
    }
}

}  // namespace quillfern
