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
// cannot be read decodes to nothing.
namespace SavedQueue {

QByteArray encode(const QList<SavedCopy>& copies);
QList<SavedCopy> decode(const QByteArray& bytes);

} // namespace SavedQueue
