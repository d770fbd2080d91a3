/*
 * Hashes every field equality compares; has_value() separates a missing date from one at -1 ms.
 */
#include "model/LocalItem.h"

#include <QHashFunctions>

size_t qHash(const LocalItem& item, size_t seed) noexcept
{
    return qHashMulti(seed, item.path, item.name, item.isDir, item.size,
                      item.modified ? item.modified->toMSecsSinceEpoch() : qint64(-1),
                      item.modified.has_value(), item.isLink, item.linkTarget);
}
