#pragma once

// What a transfer row shows, derived from its job's typed state
// (TransferJob::phase): the one value its text, icon, colours, menu and
// actions switch on.
enum class TransferPhase {
    copying,         // running: copying, or waiting for its turn
    waitingForLink,  // running, held until the dropped link is back
    waitingForSpace, // running, a download not begun until its disk has room for it
    paused,          // running, left unfinished at the last exit: goes on when the user says
    done,
    doneInPlace,   // done by overwriting the old file where it stands
    doneRestarted, // done, begun again because the source had changed
    failed,
};

// Whether the copy is under way: copying or about to go on by itself. A
// paused copy waits for the user and is not.
constexpr bool isUnderWay(TransferPhase phase)
{
    return phase == TransferPhase::copying || phase == TransferPhase::waitingForLink ||
           phase == TransferPhase::waitingForSpace;
}
