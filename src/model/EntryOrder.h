#pragma once

#include <QList>
#include <QString>
#include <vector>

// The order both panes list entries in: folders first, then names in the
// user's locale's natural order (case-insensitive, digits compared by value).
// Stable: entries that compare equal keep their listed order.
std::vector<qsizetype> entryOrder(const QList<QString>& names, const std::vector<bool>& isDir);

template <typename Entry> QList<Entry> sortedEntries(QList<Entry> entries)
{
    QList<QString> names;
    std::vector<bool> dirs;
    names.reserve(entries.size());
    dirs.reserve(entries.size());
    for (const Entry& e : entries) {
        names.append(e.name);
        dirs.push_back(e.isDir);
    }
    QList<Entry> out;
    out.reserve(entries.size());
    for (qsizetype i : entryOrder(names, dirs))
        out.append(std::move(entries[i]));
    return out;
}
