#pragma once

#include "state/transfers/TransferControl.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A copy not finished when the window closed: written down beside the
// settings so that the next start shows it paused. A cancelled one is a
// stray: only its partial file, still to be removed, is kept.
struct SavedCopy {
    QString id; // the job's, so that a row keeps its id across starts; none for a stray
    TransferControl::Order order;
    bool cancelled = false;
};

// The saved queue's file format (JSON): {"format": 2, "copies": [...]}; the
// first format, a bare list of copies, still reads. decode gives nullopt for
// bytes that are no saved queue this version can read (not JSON, another
// shape, a later format); an empty or blank file holds no copies. Of a file
// it can read, decode keeps each copy
// that names its kind, site, source and destination, and an id no copy
// before it has (a stray needs none); a size it cannot read, or a negative
// one, is 0; a partial file only where its record holds together: a name,
// no more bytes whole than its source had, and a stamp naming the folder it
// was made in (see remote/PartialStamp.h). A stamp's fields came after the
// format's first files: a record without them still reads, naming no
// partial file.
namespace SavedQueue {

// The format encode writes; decode reads it and the ones before it.
constexpr int format = 2;
// The largest file a start loads (about 130,000 copies, two seconds): a
// larger one is kept aside, not read.
constexpr qint64 largestFile = qint64(32) * 1024 * 1024;

QByteArray encode(const QList<SavedCopy>& copies);
std::optional<QList<SavedCopy>> decode(const QByteArray& bytes);

} // namespace SavedQueue
