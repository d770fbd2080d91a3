/*
 * Records how a copy ended and derives from the job's typed state the one phase its row shows.
 * phase() reads wait only while running and finish only once done, so a leftover value of either
 * does not show through. message() passes the whole job to TransferText, which calls phase() in
 * turn.
 */
#include "model/TransferJob.h"

#include "model/TransferText.h"

namespace {

TransferPhase runningPhase(TransferWait wait)
{
    switch (wait) {
    case TransferWait::link:
        return TransferPhase::waitingForLink;
    case TransferWait::space:
        return TransferPhase::waitingForSpace;
    case TransferWait::user:
        return TransferPhase::paused;
    case TransferWait::none:
        break;
    }
    return TransferPhase::copying;
}

TransferPhase donePhase(TransferFinish finish)
{
    switch (finish) {
    case TransferFinish::inPlace:
        return TransferPhase::doneInPlace;
    case TransferFinish::restarted:
        return TransferPhase::doneRestarted;
    case TransferFinish::plainly:
        break;
    }
    return TransferPhase::done;
}

} // namespace

void TransferJob::end(TransferState ended, qint64 done, qint64 total, const QString& why)
{
    // error is replaced even when why is empty; files is left alone, so a summary row keeps its
    // tally.
    state = ended;
    doneBytes = done;
    totalBytes = total;
    error = why;
    speed.reset();
    wait = TransferWait::none;
    finish = TransferFinish::plainly;
}

TransferPhase TransferJob::phase() const
{
    switch (state) {
    case TransferState::running:
        return runningPhase(wait);
    case TransferState::done:
        return donePhase(finish);
    case TransferState::failed:
        break;
    }
    return TransferPhase::failed;
}

QString TransferJob::message() const
{
    return TransferText::of(*this).message;
}
