#pragma once

#include "state/transfers/TransferControl.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A copy not finished when the window closed: written down beside the
// settings so that the next start shows it paused. A cancelled one is a
// stray: only its partial file, still to be removed, is kept.
struct SavedCopy {
    QString id; // the job's, so that a row keeps its id across starts; none for a stray
    TransferControl::Order order;
    bool cancelled = false;
};

// The saved queue's file format (JSON): encode and decode. A file that
// cannot be read decodes to nothing. Of one that can, decode keeps each copy
// that names its kind, site, source and destination, and an id no copy
// before it has (a stray needs none); a size it cannot read, or a negative
// one, is 0; a partial file only where its record holds together: a name,
// and no more bytes whole than its source had.
namespace SavedQueue {

QByteArray encode(const QList<SavedCopy>& copies);
QList<SavedCopy> decode(const QByteArray& bytes);

} // namespace SavedQueue
