#pragma once

#include "remote/PartialStamp.h"

#include <QString>
#include <QtGlobal>

// Where an interrupted copy left its bytes, so that the next attempt goes on
// from there instead of from byte 0. A copy's attempts share it through a
// ResumeRecord.
struct ResumePoint {
    // The partial file: a local path for a download, a remote one for an
    // upload; empty when there is nothing to go on from.
    QString temporary;
    qint64 bytes = 0; // how much of it is whole from its start
    // The source when the partial file was begun: an attempt goes on only
    // while both are unchanged. Remote times are seconds, local ones
    // nanoseconds, since 1970.
    qint64 sourceSize = -1;
    qint64 sourceModified = -1;
    // Set by an attempt that found the source changed and began again.
    bool restarted = false;
    // What tells the partial file from another under its name: a file is
    // gone on from, or removed, only where it matches.
    PartialStamp stamp;

    void clear() { *this = ResumePoint{}; }
};
