#pragma once

#include "remote/CopyControl.h"
#include "remote/ResumePoint.h"
#include "remote/UploadResult.h"
#include "remote/connection/Connection.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class UploadSource;

namespace remote {

// Where an upload's bytes go, chosen before the first of them leaves.
struct UploadTarget {
    enum class Kind {
        // A new hidden file beside the destination, renamed over it once whole.
        hidden,
        // The hidden file an earlier attempt kept there, continued from start.
        resumed,
        // The name the user chose, written where it stands (through a link
        // at the name, to its target).
        inPlace,
    };
    Kind kind = Kind::inPlace;
    QString path;        // the file written
    QString destination; // what a hidden or resumed file replaces once whole: the name, or a link's target
    qint64 start = 0;    // resumed: bytes already whole from the file's start
    UploadResult result = UploadResult::written;
    bool restarted = false; // what an earlier attempt kept was given up
    PartialStamp stamp;     // a hidden file as last seen (see remote/PartialStamp.h)

    // A hidden file, new or resumed, that replaces the destination once whole.
    bool replaces() const { return kind != Kind::inPlace; }
    // What the record says while the bytes go: the hidden file and how much
    // of it is whole, so that a process killed meanwhile can go on from it.
    ResumePoint resumePoint(const UploadSource& source) const;
};

// A target open for writing: on the copy's lane, and on the other copy
// lanes in alongside.
struct TargetHandles {
    QByteArray handle; // in place: empty until openRest
    std::vector<LaneHandle> alongside;
    bool lanesOpened = false; // alongside is final: the guess opened every lane the file spreads over
};

// A target as chosen, with what is already open on it.
struct ChosenTarget {
    UploadTarget target;
    TargetHandles handles;
};

// remotePath written where it stands, as where the server has no rename
// that replaces.
UploadTarget inPlace(const QString& remotePath);

// Where the server renames over an existing file: atName, the LSTAT of
// remotePath sent before the local file opened, says what is there. The
// hidden file control's record names (see ResumePoint) is gone on from while
// the local file is unchanged and the server still has it as stamped, and is
// removed otherwise where it is that file; else a new hidden name is taken,
// and recorded before its OPEN leaves, so that a cut before the answer leaves
// no file the record does not name. Where the folder refuses that name, or a
// link at the name does not say where it leads, remotePath is written in place.
Task<ChosenTarget> chooseTarget(Connection& connection, int lane, QString remotePath,
                                std::shared_ptr<UploadSource> source, SentRequest atName,
                                const CopyControl& control);

// handles with what target still lacked before its first byte: the file
// written in place opened, and the other copy lanes where the file spreads
// (an upload with 8 MiB or more left, where the server takes WRITEs at any
// offset on each handle).
Task<TargetHandles> openRest(Connection& connection, int lane, UploadTarget target, TargetHandles handles,
                             std::shared_ptr<UploadSource> source);

// Named as the hidden files upload writes are named.
bool isHiddenUploadName(const QString& path);
// Whether there, what an LSTAT of kept's hidden file says now, is the file
// kept stamped: named so, a file rather than a link, no larger than its
// source, matching the stamp.
bool isOwnHidden(const ResumePoint& kept, const RemoteFileInfo& there);

} // namespace remote
