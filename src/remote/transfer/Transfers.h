#pragma once

#include "remote/CopyControl.h"
#include "remote/UploadResult.h"
#include "remote/connection/Connection.h"

#include <QString>

// Streaming copies between a local file and a remote path, as coroutines on
// the connection's I/O thread (Download.cpp, Upload.cpp). Memory stays
// within the connection's shared budget whatever the file's size.
namespace remote {

// The remote file's bytes replace localPath atomically once all have
// arrived, with the remote file's permission bits where localPath is new;
// on failure localPath is untouched and no temporary file remains.
// The remote file is closed in every case. Final report:
// (bytes written, max(expected size, bytes written)).
//
// Both copies stop when control's cancel is cancelled: waits for a turn end,
// no more requests leave, what is in flight settles, the remote handle is
// closed, and the copy fails with TransferCancelled, leaving what a failure
// leaves.
//
// Both copies go on from control's resume record (if given) and leave it
// saying where they stopped: a copy given one that the link cut off (see
// remote/CopyFailure.h) keeps its temporary file, and the next attempt
// continues it while the source's size and modification time are unchanged;
// otherwise that file is removed, the copy begins again and sets the
// record's restarted. A continued copy is checked as whole before it
// replaces anything: by size, and by hash where the server offers one (see
// WholeCheck.h); one that is not fails with ResumedFileMismatch.
Task<void> download(Connection& connection, QString remotePath, QString localPath, CopyControl control);

// Where the server renames over an existing file (posix-rename@openssh.com),
// the bytes go to a hidden temporary name in the same folder, which replaces
// remotePath only once whole: a failed upload leaves the old file as it was,
// and the new one keeps its permission bits. A link at remotePath stays and
// its target is replaced the same way. Where the folder refuses the hidden
// name, or elsewhere, remotePath is written in place (overwrittenInPlace when
// a file was there). A file created gets the local file's permission bits. A
// failed close after writing fails the upload. Messages name remotePath,
// never the hidden name. Final report: (total, total).
Task<UploadResult> upload(Connection& connection, QString localPath, QString remotePath, CopyControl control);

// Removes the hidden file an interrupted upload kept, where the server still
// has it as kept's stamp says (see remote/PartialStamp.h); anything else,
// and a path not named as those files are, is left alone.
Task<void> removePartial(Connection& connection, ResumePoint kept);

} // namespace remote
