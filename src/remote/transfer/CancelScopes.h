#pragma once

#include "remote/TransferCancel.h"
#include "remote/connection/AsyncSemaphore.h"
#include "remote/connection/Task.h"

#include <functional>

class Connection;
class TransferPipeline;

// Where a copy's cancel reaches it: the copy's whole run, and each wait
// inside it that a cancel ends.
namespace remote {

// Keeps cancel bound to the copy's connection while the copy runs.
class Attached {
public:
    Attached(TransferCancel& cancel, Connection& connection);
    ~Attached();
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    TransferCancel& m_cancel;
};

// A wait that a cancel ends: set up right before the co_await (failing with
// TransferCancelled once cancelled), cleared when the scope ends.
class Interruptible {
public:
    Interruptible(TransferCancel& cancel, std::function<void()> stop);
    ~Interruptible();
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;

private:
    TransferCancel& m_cancel;
};

// What a cancel does to a running pipeline: no more requests leave, and it
// ends with TransferCancelled once what is in flight has settled.
std::function<void()> stopping(TransferPipeline& pipeline);

// A unit of slots, unless the copy is cancelled first.
Task<AsyncSemaphore::Guard> acquire(AsyncSemaphore& slots, TransferCancel& cancel);

} // namespace remote
