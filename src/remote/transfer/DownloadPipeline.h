#pragma once

#include "remote/transfer/TransferPipeline.h"

#include "remote/sftp/SftpReplies.h"

#include <memory>

class DownloadTarget;

// The pipelined middle of a download: READ requests for an open remote
// file, many in flight, their data written at their offsets (see DiskRoute).
// co_await yields the file's length once every byte is on disk, or throws
// the first failure after all requests and writes have settled.
class DownloadPipeline final : public TransferPipeline {
public:
    DownloadPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath,
                     std::shared_ptr<DownloadTarget> target, qint64 expectedSize, TransferProgress progress,
                     qint64 start);

    bool issueOne() override;

private:
    void onReply(const ChunkPlanner::Chunk& chunk, size_t route, const sftp::Reply* reply,
                 const std::exception_ptr& error);
    void store(const ChunkPlanner::Chunk& chunk, QByteArrayView data);
    void written(qint64 offset, quint32 length, const std::exception_ptr& error);
    void maybeFinish() override;
    CopyDirection direction() const override { return CopyDirection::Download; }

    std::shared_ptr<DownloadTarget> m_target;
    qint64 m_expected;
    qint64 m_written;
};
