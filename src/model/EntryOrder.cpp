#include "model/EntryOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace {

// ICU ignores numeric mode under the C/POSIX locale, which would put x10
// before x9; fall back to a real locale there.
QLocale collationLocale()
{
    const QLocale system;
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

} // namespace

std::vector<qsizetype> entryOrder(const QList<QString>& names, const std::vector<bool>& isDir)
{
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(collator.sortKey(name));

    std::vector<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (isDir[a] != isDir[b])
            return bool(isDir[a]);
        return keys[a].compare(keys[b]) < 0;
    });
    return order;
}
