#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>

// Whether items hold the entry of that id.
template <typename Entry> bool isListed(const QList<Entry>& items, const QString& id)
{
    return std::any_of(items.cbegin(), items.cend(), [&id](const Entry& item) { return item.id() == id; });
}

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

// The first of items that selection names, or null.
template <typename Entry>
const Entry* firstSelected(const QList<Entry>& items, const QSet<QString>& selection)
{
    for (const Entry& item : items) {
        if (selection.contains(item.id()))
            return &item;
    }
    return nullptr;
}

// The selected entries, in the order listed.
template <typename Entry>
QList<Entry> selectedEntries(const QList<Entry>& items, const QSet<QString>& selection)
{
    QList<Entry> chosen;
    for (const Entry& item : items) {
        if (selection.contains(item.id()))
            chosen.append(item);
    }
    return chosen;
}

// A selection in which the entry at from, if selected, is now at to.
inline QSet<QString> renamedIn(QSet<QString> selection, const QString& from, const QString& to)
{
    if (selection.remove(from))
        selection.insert(to);
    return selection;
}
