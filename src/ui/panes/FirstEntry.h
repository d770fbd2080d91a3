#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>

// The first entry of a listing, in display order, whose id is in ids; null
// when there is none.
template <typename Entry> const Entry* firstEntry(const QList<Entry>& items, const QSet<QString>& ids)
{
    for (const Entry& item : items) {
        if (ids.contains(item.id()))
            return &item;
    }
    return nullptr;
}

// Whether a folder of the listing has its id in ids.
template <typename Entry> bool holdsFolder(const QList<Entry>& items, const QSet<QString>& ids)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const Entry& item) { return item.isDir && ids.contains(item.id()); });
}
