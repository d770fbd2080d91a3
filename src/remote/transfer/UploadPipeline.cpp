#include "remote/transfer/UploadPipeline.h"

#include "model/LocalFileError.h"
#include "remote/connection/Connection.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/sftp/SftpRequests.h"
#include "remote/sftp/WritePacket.h"
#include "remote/transfer/LocalFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// Shared between the read and its continuation, so the packet buffer outlives a read running on
// another thread. The file bytes land directly in the packet, with no copy in between.
struct UploadPipeline::Block {
    quint32 id;
    qint64 offset;
    quint64 ticket; // its place in the order WRITEs leave
    size_t route;
    sftp::WritePacket packet;
    ssize_t read = 0;
    int error = 0;
};

// The base class is initialised before m_source, so source->size() still sees the pointer that is
// moved from afterwards. Acknowledged bytes begin at start, so a continued upload reports progress
// from there and not from zero.
UploadPipeline::UploadPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath,
                               std::shared_ptr<UploadSource> source, TransferProgress progress, qint64 start)
    : TransferPipeline(connection, lane, std::move(handle), std::move(remotePath), source->size(),
                       connection.limits().writeSize, std::move(progress), start),
      m_source(std::move(source)), m_acknowledged(start)
{
}

bool UploadPipeline::issueOne()
{
    if (m_planner.inFlight() + m_writing + m_order.held() >= maxRequests)
        return false;
    const std::optional<ChunkPlanner::Chunk> chunk = takeChunk();
    if (!chunk)
        return false;
    // The route is chosen now, as its handle goes into the packet; what
    // it will carry counts from here on.
    const size_t route = quietestRoute();
    m_routes[route].outstanding += chunk->length;
    const quint32 id = m_connection.nextId();
    auto block = std::make_shared<Block>(
        Block{id, chunk->offset, m_order.take(), route,
              sftp::WritePacket(id, m_routes[route].handle, quint64(chunk->offset), chunk->length)});
    auto read = [block, source = m_source, offset = chunk->offset] {
        do {
            block->read =
                ::pread(source->descriptor(), block->packet.data(), block->packet.capacity(), off_t(offset));
        } while (block->read < 0 && errno == EINTR);
        block->error = block->read < 0 ? errno : 0;
    };
    if (m_route.offloaded()) {
        m_scheduler.startDisk(read, [this, block, c = *chunk] { onRead(c, block); });
    } else {
        m_route.runInline(read);
        onRead(*chunk, block);
    }
    return true;
}

void UploadPipeline::onRead(const ChunkPlanner::Chunk& chunk, const std::shared_ptr<Block>& block)
{
    // Only the unfilled part comes off the route now: for a chunk of 32768 with 20000 read, 12768
    // goes here and 20000 in onWritten. A failed read counts as 0, which takes off the whole
    // chunk.
    m_routes[block->route].outstanding -= chunk.length - std::max<qint64>(block->read, 0);
    if (block->read < 0) {
        m_planner.abandoned(chunk);
        m_scheduler.giveBudget(chunk.length);
        // A ticket that will send nothing must be given up, or the blocks behind it would wait for
        // it. An empty read below does the same.
        m_order.skip(block->ticket);
        fail(std::make_exception_ptr(LocalFileError(QStringLiteral("读取"), m_source->path(),
                                                    QString::fromLocal8Bit(std::strerror(block->error)))));
    } else {
        const auto length = quint32(block->read);
        m_planner.completed(chunk, length);
        // What the read did not fill returns to the budget now, the rest once
        // the server has acknowledged the WRITE.
        m_scheduler.giveBudget(chunk.length - length);
        if (length == 0) {
            m_order.skip(block->ticket);
        } else {
            block->packet.setDataLength(length);
            m_order.ready(block->ticket, block);
        }
    }
    sendReady();
    maybeFinish();
}

void UploadPipeline::sendReady()
{
    m_order.drain([this](const std::shared_ptr<Block>& block) {
        const auto length = quint32(block->read);
        Route& to = m_routes[block->route];
        // After an error the queue is still drained, without sending, so that the budget returns
        // and the held count maybeFinish waits on can reach zero.
        if (m_error) {
            to.outstanding -= length;
            m_scheduler.giveBudget(length);
            return;
        }
        ++m_writing;
        const bool sent = to.table->send(
            sftp::PacketType::Write, block->id, std::move(block->packet).take(),
            [this, offset = block->offset, length, route = block->route](const sftp::Reply* reply,
                                                                         const std::exception_ptr& error) {
                onWritten(offset, length, route, reply, error);
            },
            RequestTable::Priority::Bulk);
        // A refused send must not call the reply handler as well, since the counts are undone
        // here.
        if (!sent) {
            --m_writing;
            to.outstanding -= length;
            m_scheduler.giveBudget(length);
            fail(m_connection.laneFailure());
        }
    });
}

void UploadPipeline::onWritten(qint64 offset, quint32 length, size_t route, const sftp::Reply* reply,
                               const std::exception_ptr& error)
{
    --m_writing;
    m_routes[route].outstanding -= length;
    m_scheduler.giveBudget(length);
    if (!reply) {
        fail(error);
    } else {
        const auto& status = std::get<sftp::StatusReply>(reply->body);
        if (status.code == sftp::status::ok) {
            m_scheduler.delivered(length);
            landed(offset, length);
            m_acknowledged += length;
            // The total grows with the acknowledged bytes if the file turned out longer than its
            // size at the start.
            m_progress.update(m_acknowledged, std::max(m_source->size(), m_acknowledged));
        } else {
            fail(std::make_exception_ptr(
                SftpStatusError(QStringLiteral("写入"), m_remotePath, status.code, status.message)));
        }
    }
    maybeFinish();
}

void UploadPipeline::maybeFinish()
{
    // Runs after each read and reply, so it must tolerate being called early, and after the end.
    if (m_done || m_planner.inFlight() > 0 || m_order.held() > 0)
        return;
    // Every WRITE has left (or none will): the CLOSEs may follow them.
    if (!m_error && !m_closing && m_planner.finished())
        closeRoutes();
    // Even after an error, outstanding replies are awaited, because their handlers use this
    // object.
    if (m_writing > 0 || m_closes > 0)
        return;
    if (!m_error && !m_planner.finished())
        return;
    finish();
}

void UploadPipeline::closeRoutes()
{
    m_closing = true;
    for (const Route& route : m_routes) {
        const quint32 id = m_connection.nextId();
        // Bulk, as the WRITEs: a command would overtake those still queued.
        const bool sent = route.table->send(
            sftp::PacketType::Close, id, sftp::request::close(id, route.handle),
            [this](const sftp::Reply* reply, const std::exception_ptr& error) { onClosed(reply, error); },
            RequestTable::Priority::Bulk);
        if (sent)
            ++m_closes;
        else
            fail(m_connection.laneFailure());
    }
}

void UploadPipeline::onClosed(const sftp::Reply* reply, const std::exception_ptr& error)
{
    --m_closes;
    if (!reply) {
        fail(error);
    } else if (const auto& status = std::get<sftp::StatusReply>(reply->body);
               status.code != sftp::status::ok) {
        // A delayed write error: what was written may not be whole.
        fail(std::make_exception_ptr(
            SftpStatusError(QStringLiteral("关闭"), m_remotePath, status.code, status.message)));
    }
    maybeFinish();
}
