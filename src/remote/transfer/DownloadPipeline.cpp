/*
 * Keeps READ requests in flight for one remote file and writes each answer at its own offset.
 * issueOne takes a chunk from the planner and sends it; onReply settles the chunk and passes data
 * to store, which writes at once or through a disk job, and both ways end in written. Whichever
 * way a chunk ends, its full length goes back to the scheduler's budget once. maybeFinish runs
 * after each step that could have been the last.
 */
#include "remote/transfer/DownloadPipeline.h"

#include "remote/connection/Connection.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/sftp/SftpRequests.h"
#include "remote/transfer/LocalFiles.h"

#include <algorithm>

// m_written begins at start, so that progress includes the bytes an earlier attempt left.
DownloadPipeline::DownloadPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath,
                                   std::shared_ptr<DownloadTarget> target, qint64 expectedSize,
                                   TransferProgress progress, qint64 start)
    : TransferPipeline(connection, lane, std::move(handle), std::move(remotePath), expectedSize,
                       connection.limits().readSize, std::move(progress), start),
      m_target(std::move(target)), m_expected(expectedSize), m_written(start)
{
}

bool DownloadPipeline::issueOne()
{
    const std::optional<ChunkPlanner::Chunk> chunk = takeChunk();
    if (!chunk)
        return false;
    const size_t route = quietestRoute();
    Route& to = m_routes[route];
    const quint32 id = m_connection.nextId();
    // The callback holds this and a copy of the chunk, so the pipeline must outlive its requests;
    // maybeFinish waits for them.
    const bool sent = to.table->send(
        sftp::PacketType::Read, id, sftp::request::read(id, to.handle, quint64(chunk->offset), chunk->length),
        [this, c = *chunk, route](const sftp::Reply* reply, const std::exception_ptr& error) {
            onReply(c, route, reply, error);
        });
    // The request never left, so chunk and budget are given back here; the route's outstanding
    // count has not been raised yet.
    if (!sent) {
        m_planner.abandoned(*chunk);
        m_scheduler.giveBudget(chunk->length);
        fail(m_connection.laneFailure());
        maybeFinish();
        return false;
    }
    to.outstanding += chunk->length;
    return true;
}

void DownloadPipeline::onReply(const ChunkPlanner::Chunk& chunk, size_t route, const sftp::Reply* reply,
                               const std::exception_ptr& error)
{
    // Takes off the length requested, as issueOne added it, however little arrived.
    m_routes[route].outstanding -= chunk.length;
    if (!reply) {
        m_planner.abandoned(chunk);
        m_scheduler.giveBudget(chunk.length);
        fail(error);
    } else if (m_error && std::holds_alternative<sftp::DataReply>(reply->body)) {
        // Failed or cancelled meanwhile: data still arriving is dropped.
        m_planner.abandoned(chunk);
        m_scheduler.giveBudget(chunk.length);
    } else if (const auto* data = std::get_if<sftp::DataReply>(&reply->body)) {
        // More data than requested breaks the protocol, and writing it would run into the next
        // chunk's range.
        if (data->data.size() > qsizetype(chunk.length)) {
            m_planner.abandoned(chunk);
            m_scheduler.giveBudget(chunk.length);
            RequestTable& from = *m_routes[route].table;
            from.violate(
                QStringLiteral("读取 %1 字节却收到 %2 字节").arg(chunk.length).arg(data->data.size()));
            fail(from.failure());
        } else {
            store(chunk, data->data);
        }
    } else {
        const auto& status = std::get<sftp::StatusReply>(reply->body);
        m_scheduler.giveBudget(chunk.length);
        if (status.code == sftp::status::eof) {
            m_planner.completed(chunk, 0);
        } else {
            m_planner.abandoned(chunk);
            fail(std::make_exception_ptr(
                SftpStatusError(QStringLiteral("读取"), m_remotePath, status.code, status.message)));
        }
    }
    maybeFinish();
}

void DownloadPipeline::store(const ChunkPlanner::Chunk& chunk, QByteArrayView data)
{
    const auto received = quint32(data.size());
    // For a request of 32768 bytes answered with 20000, the planner notes the 12768 missing, their
    // budget returns here, and the other 20000 follow in written().
    m_planner.completed(chunk, received);
    m_scheduler.delivered(received);
    // The part of the request that brought nothing returns to the budget
    // now; the data's share returns once it is on disk.
    m_scheduler.giveBudget(chunk.length - received);
    if (received == 0)
        return;

    if (!m_route.offloaded()) {
        // Straight from the receive buffer: no copy.
        std::exception_ptr error;
        // Caught inside the step, so that runInline still times a write that fails.
        m_route.runInline([&] {
            try {
                m_target->writeAt(data.data(), data.size(), chunk.offset);
            } catch (...) {
                error = std::current_exception();
            }
        });
        written(chunk.offset, received, error);
        return;
    }
    struct Write {
        QByteArray bytes;
        std::exception_ptr error;
    };
    auto write = std::make_shared<Write>();
    // The view points into the receive buffer, so a job that runs later needs its own copy.
    write->bytes = data.toByteArray();
    // Holds maybeFinish back while a write is under way, even when the planner has nothing left to
    // request.
    ++m_writing;
    m_scheduler.startDisk(
        [write, target = m_target, offset = chunk.offset] {
            try {
                target->writeAt(write->bytes.constData(), write->bytes.size(), offset);
            } catch (...) {
                write->error = std::current_exception();
            }
            // Frees the data as soon as it is written; the shared Write lives on to carry the
            // error to the completion.
            write->bytes = QByteArray();
        },
        [this, write, offset = chunk.offset, received] {
            --m_writing;
            written(offset, received, write->error);
            maybeFinish();
        });
}

void DownloadPipeline::written(qint64 offset, quint32 length, const std::exception_ptr& error)
{
    // Before the error check, since a failed write must return its share too.
    m_scheduler.giveBudget(length);
    if (error) {
        fail(error);
        return;
    }
    landed(offset, length);
    m_written += length;
    // The total never falls below what is written: with an expected size of 0 and 4096 bytes
    // written, it reports 4096 of 4096.
    m_progress.update(m_written, std::max(m_expected, m_written));
}

void DownloadPipeline::maybeFinish()
{
    if (m_done || m_writing > 0)
        return;
    // After a failure it is enough that the requests in flight have settled; otherwise the planner
    // must have accounted for the whole file.
    if (m_error ? m_planner.inFlight() > 0 : !m_planner.finished())
        return;
    finish();
}
