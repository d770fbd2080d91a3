#pragma once

#include "remote/TransferProgress.h"
#include "remote/connection/TransferScheduler.h"
#include "remote/transfer/ChunkPlanner.h"
#include "remote/transfer/DiskRoute.h"
#include "remote/transfer/ProgressThrottle.h"
#include "remote/transfer/WholePrefix.h"

#include <QByteArray>
#include <QString>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class RequestTable;
class ResumeRecord;

// How a copy's pipeline ended: the bytes it carried, how many of them are
// whole from the file's start on the receiving side (what a later attempt
// can go on from), and its failure, if any.
struct Filled {
    qint64 bytes = 0;
    qint64 whole = 0;
    std::exception_ptr error;
};

// What both directions share: the awaiter a copy's coroutine waits on, the
// first failure, the chunks planned with their share of the connection's
// budget, and the end, once nothing is in flight any more.
class TransferPipeline : public TransferPump {
public:
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter);
    // The file's length once every byte has arrived; else the first failure.
    qint64 await_resume();

    void connectionEnded(const std::exception_ptr& why) override;
    // Issues no more requests and ends with why once nothing is in flight;
    // nothing once the copy has ended.
    void cancel(const std::exception_ptr& why);
    // Bytes whole from the file's start on the receiving side so far: what
    // a later attempt can go on from.
    qint64 wholeBytes() const { return m_whole.bytes(); }
    // From now on, record hears of every growth of the whole prefix.
    void recordInto(std::shared_ptr<ResumeRecord> record) { m_record = std::move(record); }
    // The same file open as handle on another lane: requests spread over
    // every lane the file is open on, each channel with its own window.
    void alsoOn(int lane, QByteArray handle);

protected:
    // Requests in flight per copy, as OpenSSH's client keeps.
    static constexpr int maxRequests = 64;

    // The file open as handle on lane. start: the bytes before it are
    // already whole on the receiving side.
    TransferPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath, qint64 size,
                     quint32 requestSize, TransferProgress progress, qint64 start);

    // One lane the file is open on, and the bytes requested there and not yet answered.
    struct Route {
        RequestTable* table; // null where the lane was lost
        QByteArray handle;
        qint64 outstanding = 0;
    };
    // The route with the fewest bytes outstanding: the one whose channel
    // will take a request soonest.
    size_t quietestRoute() const;

    // The next chunk to request, its size taken from the budget; nullopt
    // when the copy has failed or ended, or neither budget nor file have
    // anything more now.
    std::optional<ChunkPlanner::Chunk> takeChunk();
    void fail(const std::exception_ptr& error);
    // length bytes at offset are on the receiving side for good.
    void landed(qint64 offset, qint64 length);
    virtual void maybeFinish() = 0;
    // Whose speed limit the copy's requests count against.
    virtual CopyDirection direction() const = 0;
    // Bytes this copy's requests may run past the shared budget by.
    virtual qint64 budgetAllowance() const { return 0; }
    // Leaves the connection's pumps and resumes the waiting coroutine.
    void finish();

    Connection& m_connection;
    TransferScheduler& m_scheduler;
    std::vector<Route> m_routes;
    QString m_remotePath;
    quint32 m_requestSize;
    ChunkPlanner m_planner;
    ProgressThrottle m_progress;
    DiskRoute m_route;
    WholePrefix m_whole;
    std::shared_ptr<ResumeRecord> m_record;
    std::exception_ptr m_error;
    int m_writing = 0;
    bool m_done = false;

private:
    std::coroutine_handle<> m_waiter;
};
