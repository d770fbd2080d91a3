#pragma once

#include "model/TransferJob.h"

#include <QString>

// One drop or folder transfer: its destination folder, its summary row in
// the transfer list (when it holds a folder), and its files' tally so far.
// Each file is a job of its own; the summary row counts them.
struct FolderCopy {
    TransferKind kind = TransferKind::upload;
    QString target;    // the destination folder: a remote path or a local one
    QString summaryID; // the summary row's job id; empty when there is none
    FileTally tally;
    qint64 bytes = 0;
    qint64 doneBytes = 0;
};
