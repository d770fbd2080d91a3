#pragma once

#include "remote/TransferProgress.h"

#include <functional>
#include <memory>
#include <mutex>

class Store;

// Lets callbacks on other threads reach Store only while it exists.
class StoreGate final : public std::enable_shared_from_this<StoreGate> {
public:
    explicit StoreGate(Store* store) : m_store(store) {}
    // Store is going: nothing reaches it from here on.
    void close();
    // Any thread: runs call on the main thread, later, unless Store is gone
    // by then.
    void post(std::function<void(Store& store)> call);
    // A thread other than the main one: runs call on the main thread and
    // waits for it. Should Store be gone first, or go meanwhile, call does
    // not run.
    void wait(const std::function<void(Store& store)>& call);
    // Progress reported on any thread, shown by show on the main thread.
    TransferProgress progress(std::function<void(Store& store, qint64 done, qint64 total)> show);

private:
    std::mutex m_mutex;
    Store* m_store;
};
