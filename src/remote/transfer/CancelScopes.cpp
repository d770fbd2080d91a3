/*
 * Ties a cancel to what the copy is waiting for: constructors register a connection or a stop
 * callback with TransferCancel, and destructors take it back. The callbacks hold plain references,
 * so they must be cleared before the semaphore, awaiter or pipeline they act on goes away.
 */
#include "remote/transfer/CancelScopes.h"

#include "remote/transfer/TransferPipeline.h"

namespace remote {

namespace {

std::function<void()> withdrawing(AsyncSemaphore& slots, AsyncSemaphore::Awaiter& waiting)
{
    return [&slots, &waiting] { slots.withdraw(waiting, std::make_exception_ptr(TransferCancelled())); };
}

} // namespace

Attached::Attached(TransferCancel& cancel, Connection& connection) : m_cancel(cancel)
{
    m_cancel.attach(connection);
}

Attached::~Attached()
{
    m_cancel.detach();
}

Interruptible::Interruptible(TransferCancel& cancel, std::function<void()> stop) : m_cancel(cancel)
{
    m_cancel.check();
    m_cancel.whileWaiting(std::move(stop));
}

Interruptible::~Interruptible()
{
    m_cancel.whileWaiting({});
}

std::function<void()> stopping(TransferPipeline& pipeline)
{
    return [&pipeline] { pipeline.cancel(std::make_exception_ptr(TransferCancelled())); };
}

Task<AsyncSemaphore::Guard> acquire(AsyncSemaphore& slots, TransferCancel& cancel)
{
    // Declared before the scope below, so that the callback referring to it is cleared first.
    AsyncSemaphore::Awaiter waiting = slots.acquire();
    AsyncSemaphore::Guard guard;
    {
        const Interruptible interruptible(cancel, withdrawing(slots, waiting));
        guard = co_await waiting;
    }
    // A cancel may come although the wait ended with a slot; this check stops the copy then.
    cancel.check();
    co_return guard;
}

} // namespace remote
