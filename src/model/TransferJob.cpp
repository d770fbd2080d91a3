#include "model/TransferJob.h"

#include "model/TransferText.h"

void TransferJob::end(TransferState ended, qint64 done, qint64 total, const QString& why)
{
    state = ended;
    doneBytes = done;
    totalBytes = total;
    error = why;
    speed.reset();
    waitingForLink = false;
    paused = false;
}

QString TransferJob::message() const
{
    return TransferText::of(*this).message;
}
