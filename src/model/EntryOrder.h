#pragma once

#include <QList>
#include <QString>
#include <vector>

// The order both panes list entries in: folders first, then names in the
// user's locale's natural order (case-insensitive, digits compared by value).
// Stable: entries that compare equal keep their listed order.
std::vector<qsizetype> entryOrder(const QList<QString>& names, const std::vector<bool>& isDir);

// Sorts entries in place (one entry's worth of extra room, so a listing of a
// million rows is never held twice).
template <typename Entry> QList<Entry> sortedEntries(QList<Entry> entries)
{
    std::vector<qsizetype> order;
    {
        QList<QString> names;
        std::vector<bool> dirs;
        names.reserve(entries.size());
        dirs.reserve(entries.size());
        for (const Entry& e : std::as_const(entries)) {
            names.append(e.name);
            dirs.push_back(e.isDir);
        }
        order = entryOrder(names, dirs);
    }
    // Position i takes the entry at order[i]: follow each cycle once.
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (order[start] == start)
            continue;
        Entry held = std::move(entries[start]);
        qsizetype at = start;
        while (order[at] != start) {
            const qsizetype from = order[at];
            entries[at] = std::move(entries[from]);
            order[at] = at;
            at = from;
        }
        entries[at] = std::move(held);
        order[at] = at;
    }
    entries.squeeze();
    return entries;
}
