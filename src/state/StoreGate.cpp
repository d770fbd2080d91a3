/*
 * Passes calls from other threads to Store through one pointer guarded by a mutex. close clears
 * the pointer; post and wait read it under the lock and do nothing once it is null. progress wraps
 * post in a callback that keeps the gate itself alive, so the gate must be owned by a shared_ptr.
 */
#include "state/StoreGate.h"

#include "state/Store.h"

void StoreGate::close()
{
    std::lock_guard lock(m_mutex);
    m_store = nullptr;
}

void StoreGate::post(std::function<void(Store& store)> call)
{
    std::lock_guard lock(m_mutex);
    if (m_store) {
        QMetaObject::invokeMethod(
            m_store, [target = m_store, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
    }
}

void StoreGate::wait(const std::function<void(Store& store)>& call)
{
    Store* store = nullptr;
    {
        // The lock covers only this read. Held during the blocking call, it would deadlock with a
        // main thread waiting in close or post.
        std::lock_guard lock(m_mutex);
        store = m_store;
    }
    // Qt drops the call, and ends the wait, should Store go away meanwhile.
    if (store)
        QMetaObject::invokeMethod(
            store, [store, &call] { call(*store); }, Qt::BlockingQueuedConnection);
}

TransferProgress StoreGate::progress(std::function<void(Store& store, qint64 done, qint64 total)> show)
{
    return [gate = shared_from_this(), show = std::move(show)](qint64 done, qint64 total) {
        gate->post([show, done, total](Store& store) { show(store, done, total); });
    };
}
