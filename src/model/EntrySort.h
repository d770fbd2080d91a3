#pragma once

#include "model/NameFilter.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

// How a pane orders its entries: the listing's own order (folders first,
// then names), or by one column, up or down. Folders stay first either way;
// entries with equal values keep the listing's order.
struct EntrySort {
    enum class Key { listing, name, size, date };
    Key key = Key::listing;
    bool descending = false;

    friend bool operator==(const EntrySort&, const EntrySort&) = default;

    // The form kept in the settings ("size desc"); text that is not one
    // gives the listing's order.
    QString toText() const;
    static EntrySort fromText(const QString& text);
};

// The entries a pane shows, in the order it shows them: names beginning with
// a dot left out unless hiddenShown, and names the filter does not match,
// then ordered by sort. The listing is in the listing's order; left as it
// is, it is given back without a copy.
template <typename Entry>
QList<Entry> arrangedEntries(const QList<Entry>& listed, bool hiddenShown, EntrySort sort,
                             const NameFilter& filter = {})
{
    if (hiddenShown && sort.key == EntrySort::Key::listing && filter.isEmpty())
        return listed;
    std::vector<qsizetype> order;
    order.reserve(size_t(listed.size()));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const Entry& entry = listed.at(i);
        if ((hiddenShown || !entry.name.startsWith(QLatin1Char('.'))) &&
            (filter.isEmpty() || filter.matches(entry.displayName())))
            order.push_back(i);
    }
    // The listing's place breaks ties, and is the whole key for names (the
    // listing is in name order).
    const auto key = [&](qsizetype at) -> std::pair<qint64, qint64> {
        const Entry& entry = listed.at(at);
        switch (sort.key) {
        case EntrySort::Key::size:
            return {entry.isDir ? 0 : entry.size, at};
        case EntrySort::Key::date:
            return {entry.modified ? entry.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                    at};
        default:
            return {at, 0};
        }
    };
    if (sort.key != EntrySort::Key::listing) {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const bool aDir = listed.at(a).isDir;
            if (aDir != listed.at(b).isDir)
                return aDir;
            return sort.descending ? key(b) < key(a) : key(a) < key(b);
        });
    }
    QList<Entry> shown;
    shown.reserve(qsizetype(order.size()));
    for (const qsizetype at : order)
        shown.append(listed.at(at));
    return shown;
}
