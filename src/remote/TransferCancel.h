#pragma once

#include "model/APIFailure.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class Connection;

// How a cancelled copy fails: its message is "已取消".
class TransferCancelled : public APIFailure {
public:
    TransferCancelled();
};

// Stops one copy. The caller makes it, hands it to SFTPSession's download or
// upload in the copy's CopyControl and may call cancel() from any thread at
// any time; the copy then ends as soon as it safely can and fails with
// TransferCancelled. A copy cancelled before it starts never starts.
class TransferCancel final : public std::enable_shared_from_this<TransferCancel> {
public:
    TransferCancel() = default;
    TransferCancel(const TransferCancel&) = delete;
    TransferCancel& operator=(const TransferCancel&) = delete;

    // ---- any thread
    void cancel();

    // ---- any thread
    bool cancelled() const { return m_cancelled; }

    // ---- the copy's I/O thread only
    // The copy runs on connection from now on until detach(): a cancel
    // reaches it there through the connection's event loop.
    void attach(Connection& connection);
    void detach();
    // Throws TransferCancelled once cancelled.
    void check() const;
    // What a cancel does while the copy waits: stop ends that wait soon.
    // Set after check(), right before the wait, and cleared with an empty
    // function once it is over; a cancel that finds none set is seen by the
    // copy's next check().
    void whileWaiting(std::function<void()> stop);

private:
    void stopNow();

    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;                 // guards m_connection
    Connection* m_connection = nullptr; // set while attached
    std::function<void()> m_stop;       // I/O thread only
};
