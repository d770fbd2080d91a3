#pragma once

#include <QString>
#include <QtGlobal>

// What tells the partial file a copy made from any other file under its
// name: the folder it was made in, and the file as the copy last saw it. A
// file found later is that one only where it lies in that folder and has
// only grown since (writes in flight when a link was cut may have landed),
// and, on this machine, is still the same inode. A record an older version
// wrote, or an edited one, that lacks the folder names no file of ours.
struct PartialStamp {
    QString folder;       // where it was made; empty: unknown, so nothing is trusted
    qint64 size = -1;     // its size when last seen; -1 unknown
    qint64 modified = -1; // its modification time then (remote: seconds, local: nanoseconds); -1 unknown
    qint64 inode = -1;    // a local file's inode; -1 for a remote one

    bool operator==(const PartialStamp&) const = default;
};
