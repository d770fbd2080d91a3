#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The part of a selection that still names a listed entry.
template <typename Entry>
QSet<QString> prunedSelection(const QSet<QString>& selection, const QList<Entry>& items)
{
    QSet<QString> kept;
    for (const Entry& item : items) {
        if (selection.contains(item.id()))
            kept.insert(item.id());
    }
    return kept;
}
