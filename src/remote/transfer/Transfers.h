#pragma once

#include "remote/TransferProgress.h"
#include "remote/connection/Connection.h"

#include <QString>

// Streaming copies between a local file and a remote path, as coroutines on
// the connection's I/O thread. Memory stays within the connection's shared
// budget whatever the file's size.
namespace remote {

// The remote file's bytes replace localPath atomically once all have
// arrived, with the remote file's permission bits where localPath is new;
// on failure localPath is untouched and no temporary file remains.
// The remote file is closed in every case. Final report:
// (bytes written, max(expected size, bytes written)).
Task<void> download(Connection& connection, QString remotePath, QString localPath, TransferProgress progress);

// The remote file is opened with write, create and truncate, and a file it
// creates gets the local file's permission bits; it is closed in every case,
// and a failed close after writing fails the upload. Final report:
// (total, total).
Task<void> upload(Connection& connection, QString localPath, QString remotePath, TransferProgress progress);

} // namespace remote
