#pragma once

#include <QList>
#include <QSet>
#include <QString>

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
