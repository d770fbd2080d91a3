#pragma once

#include "remote/sftp/SftpReplies.h"
#include "remote/transfer/InOrderQueue.h"
#include "remote/transfer/TransferPipeline.h"

#include <memory>

class UploadSource;

// The pipelined middle of an upload: the local file read at offsets (see
// DiskRoute) into WRITE requests, many in flight. co_await yields the number
// of bytes sent once the server has acknowledged all of them. WRITEs leave
// in offset order, at most maxRequests reads and writes in flight. Once the
// last WRITE has left, each handle's CLOSE follows it at once: a server
// takes a handle's requests in order, so the close costs no round trip of
// its own, and the copy ends once every WRITE and CLOSE has been answered.
class UploadPipeline final : public TransferPipeline {
public:
    UploadPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath,
                   std::shared_ptr<UploadSource> source, TransferProgress progress, qint64 start = 0);

    bool issueOne() override;
    // The handles' CLOSEs were sent: the handles are closed (or failed to,
    // which co_await reported) once the copy has ended.
    bool closedHandles() const { return m_closing; }

private:
    struct Block;
    void onRead(const ChunkPlanner::Chunk& chunk, const std::shared_ptr<Block>& block);
    // Sends the blocks whose turn has come; after a failure, drops them.
    void sendReady();
    void onWritten(qint64 offset, quint32 length, size_t route, const sftp::Reply* reply,
                   const std::exception_ptr& error);
    void maybeFinish() override;
    CopyDirection direction() const override { return CopyDirection::Upload; }
    // A WRITE holds its bytes until all of them have crossed the link and
    // the answer has come back, a request's crossing longer than a READ
    // holds its data: an upload runs one request past the budget, which
    // otherwise leaves the link short of full (200 ms, 100 Mbit/s: 0.86 of
    // the link, 0.88 with it).
    qint64 budgetAllowance() const override { return m_requestSize; }
    // Sends each route's CLOSE behind its WRITEs.
    void closeRoutes();
    void onClosed(const sftp::Reply* reply, const std::exception_ptr& error);

    std::shared_ptr<UploadSource> m_source;
    qint64 m_acknowledged;
    InOrderQueue<std::shared_ptr<Block>> m_order;
    bool m_closing = false;
    int m_closes = 0; // CLOSEs not yet answered
};
