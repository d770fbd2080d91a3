#pragma once

#include "remote/connection/ConnectionCore.h"
#include "remote/transfer/ChunkPlanner.h"

#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class DownloadTarget;
class UploadSource;

// Called from any thread with (bytes done, bytes total).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// Reports progress at most about ten times a second; the final report is the
// caller's.
class ProgressThrottle {
public:
    explicit ProgressThrottle(TransferProgress progress) : m_progress(std::move(progress)) {}
    void update(qint64 done, qint64 total);

private:
    TransferProgress m_progress;
    std::chrono::steady_clock::time_point m_last{};
};

// Where a copy does its reads and writes of the local file: on the I/O
// thread while they are quick (page cache: no copy of the data, no thread
// hand-off), and on disk threads from the first one that blocks for long
// (a slow or throttled disk), so that the network is never held up again.
class DiskRoute {
public:
    bool offloaded() const { return m_offloaded; }
    // Runs step here and notes whether it took too long.
    template <typename Step> void runInline(Step step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        if (std::chrono::steady_clock::now() - start > slowStep)
            m_offloaded = true;
    }

private:
    static constexpr std::chrono::milliseconds slowStep{20};
    bool m_offloaded = false;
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

protected:
    TransferPipeline(ConnectionCore& core, QByteArray handle, QString remotePath, qint64 size,
                     quint32 requestSize, TransferProgress progress);

    // The next chunk to request, its size taken from the budget; nullopt
    // when the copy has failed or ended, or neither budget nor file have
    // anything more now.
    std::optional<ChunkPlanner::Chunk> takeChunk();
    void fail(const std::exception_ptr& error);
    virtual void maybeFinish() = 0;
    // Leaves the connection's pumps and resumes the waiting coroutine.
    void finish();

    ConnectionCore& m_core;
    QByteArray m_handle;
    QString m_remotePath;
    quint32 m_requestSize;
    ChunkPlanner m_planner;
    ProgressThrottle m_progress;
    DiskRoute m_route;
    std::exception_ptr m_error;
    int m_writing = 0;
    bool m_done = false;

private:
    std::coroutine_handle<> m_waiter;
};

// The pipelined middle of a download: READ requests for an open remote
// file, many in flight, their data written at their offsets (see DiskRoute).
// co_await yields the file's length once every byte is on disk, or throws
// the first failure after all requests and writes have settled.
class DownloadPipeline final : public TransferPipeline {
public:
    DownloadPipeline(ConnectionCore& core, QByteArray handle, QString remotePath,
                     std::shared_ptr<DownloadTarget> target, qint64 expectedSize, TransferProgress progress);

    bool issueOne() override;

private:
    void onReply(const ChunkPlanner::Chunk& chunk, const sftp::Reply* reply, const std::exception_ptr& error);
    void store(const ChunkPlanner::Chunk& chunk, QByteArrayView data);
    void written(quint32 length, const std::exception_ptr& error);
    void maybeFinish() override;

    std::shared_ptr<DownloadTarget> m_target;
    qint64 m_expected;
    qint64 m_written = 0;
};

// The pipelined middle of an upload: the local file read at offsets (see
// DiskRoute) into WRITE requests, many in flight. co_await yields the number
// of bytes sent once the server has acknowledged all of them.
class UploadPipeline final : public TransferPipeline {
public:
    UploadPipeline(ConnectionCore& core, QByteArray handle, QString remotePath,
                   std::shared_ptr<UploadSource> source, TransferProgress progress);

    bool issueOne() override;

private:
    struct Block;
    void onRead(const ChunkPlanner::Chunk& chunk, const std::shared_ptr<Block>& block);
    void onWritten(quint32 length, const sftp::Reply* reply, const std::exception_ptr& error);
    void maybeFinish() override;

    std::shared_ptr<UploadSource> m_source;
    qint64 m_acknowledged = 0;
};
