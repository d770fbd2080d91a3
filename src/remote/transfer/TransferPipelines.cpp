/*
 * Moves one open remote file to or from a local one with many SFTP requests in flight. Awaiting a
 * pipeline registers it as a pump; issueOne() then takes a chunk with its share of the budget, and
 * the reply and disk callbacks settle both. Each path that settles something leads to
 * maybeFinish(), which resumes the coroutine once nothing is outstanding. The callbacks hold a
 * bare this, so the pipeline must live until then, even after a failure.
 */
#include "remote/transfer/TransferPipelines.h"

#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Requests in flight per copy, as OpenSSH's client keeps.
constexpr int maxRequestsPerTransfer = 64;
constexpr auto progressInterval = std::chrono::milliseconds(100);

} // namespace

void ProgressThrottle::update(qint64 done, qint64 total)
{
    if (!m_progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < progressInterval)
        return;
    // Moves only when a report passes, so a steady stream of calls still gets one through per
    // interval.
    m_last = now;
    m_progress(done, total);
}

// ---- shared

TransferPipeline::TransferPipeline(ConnectionCore& core, QByteArray handle, QString remotePath, qint64 size,
                                   quint32 requestSize, TransferProgress progress)
    : m_core(core), m_handle(std::move(handle)), m_remotePath(std::move(remotePath)),
      m_requestSize(requestSize), m_planner(size, requestSize, maxRequestsPerTransfer),
      m_progress(std::move(progress))
{
}

// Returning false resumes the coroutine at once, and await_resume() throws m_error; true leaves it
// suspended until finish().
bool TransferPipeline::await_suspend(std::coroutine_handle<> waiter)
{
    // A connection that has already ended would never drive nor end it.
    if (!m_core.isOpen()) {
        m_error = m_core.failure();
        return false;
    }
    m_waiter = waiter;
    m_core.addPump(this);
    return true;
}

qint64 TransferPipeline::await_resume()
{
    if (m_error)
        std::rethrow_exception(m_error);
    // Without an error, finish() is reached only after the planner reports finished(), so end() is
    // read unchecked.
    return *m_planner.end();
}

std::optional<ChunkPlanner::Chunk> TransferPipeline::takeChunk()
{
    if (m_error || m_done)
        return std::nullopt;
    // The chunk's length is not known yet, so a full request is taken first. With a request size
    // of 32768 and a last chunk of 1000, 31768 go back below; with no chunk, all 32768 do.
    if (!m_core.takeBudget(m_requestSize))
        return std::nullopt;
    const std::optional<ChunkPlanner::Chunk> chunk = m_planner.next();
    // Only what the chunk asks for stays taken.
    m_core.giveBudget(chunk ? m_requestSize - chunk->length : m_requestSize);
    return chunk;
}

void TransferPipeline::connectionEnded(const std::exception_ptr& why)
{
    fail(why);
    maybeFinish();
}

void TransferPipeline::fail(const std::exception_ptr& error)
{
    // The first failure is kept, since later ones are often just its consequences.
    if (!m_error)
        m_error = error;
}

void TransferPipeline::finish()
{
    // Set first, so that a later maybeFinish() returns early and the coroutine is resumed only
    // once.
    m_done = true;
    m_core.removePump(this);
    // Deferred because callers up the stack still use this object, which the resumed coroutine may
    // destroy. The closure copies the handle and needs no this.
    m_core.defer([waiter = m_waiter] { waiter.resume(); });
}

// ---- download

DownloadPipeline::DownloadPipeline(ConnectionCore& core, QByteArray handle, QString remotePath,
                                   std::shared_ptr<DownloadTarget> target, qint64 expectedSize,
                                   TransferProgress progress)
    : TransferPipeline(core, std::move(handle), std::move(remotePath), expectedSize, core.limits().readSize,
                       std::move(progress)),
      m_target(std::move(target)), m_expected(expectedSize)
{
}

bool DownloadPipeline::issueOne()
{
    const std::optional<ChunkPlanner::Chunk> chunk = takeChunk();
    if (!chunk)
        return false;
    const quint32 id = m_core.client().nextId();
    const bool sent = m_core.client().send(
        sftp::PacketType::Read, id, sftp::request::read(id, m_handle, quint64(chunk->offset), chunk->length),
        [this, c = *chunk](const sftp::Reply* reply, const std::exception_ptr& error) {
            onReply(c, reply, error);
        });
    if (!sent) {
        // Undoes what takeChunk() did: a chunk left in flight would keep the failed copy from ever
        // ending.
        m_planner.abandoned(*chunk);
        m_core.giveBudget(chunk->length);
        fail(m_core.failure());
        maybeFinish();
    }
    return sent;
}

void DownloadPipeline::onReply(const ChunkPlanner::Chunk& chunk, const sftp::Reply* reply,
                               const std::exception_ptr& error)
{
    if (!reply) {
        m_planner.abandoned(chunk);
        m_core.giveBudget(chunk.length);
        fail(error);
    } else if (const auto* data = std::get_if<sftp::DataReply>(&reply->body)) {
        // More data than was asked for would run into the range of the next chunk, so it breaks
        // the protocol and nothing of it is written.
        if (data->data.size() > qsizetype(chunk.length)) {
            m_planner.abandoned(chunk);
            m_core.giveBudget(chunk.length);
            m_core.client().violate(
                QStringLiteral("读取 %1 字节却收到 %2 字节").arg(chunk.length).arg(data->data.size()));
            fail(m_core.client().failure());
        } else {
            store(chunk, data->data);
        }
    } else {
        const auto& status = std::get<sftp::StatusReply>(reply->body);
        m_core.giveBudget(chunk.length);
        if (status.code == sftp::status::eof) {
            // End of file is an answer rather than a failure: the chunk completes with 0 bytes.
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
    // The chunk leaves the planner before its data is on disk; from here an offloaded write is
    // tracked by m_writing alone.
    m_planner.completed(chunk, received);
    // The part of the request that brought nothing returns to the budget
    // now; the data's share returns once it is on disk.
    m_core.giveBudget(chunk.length - received);
    if (received == 0)
        return;

    if (!m_route.offloaded()) {
        // Straight from the receive buffer: no copy.
        std::exception_ptr error;
        m_route.runInline([&] {
            // Caught inside the step so that a failed write still reaches written(), which returns
            // its budget, instead of escaping the reply callback.
            try {
                m_target->writeAt(data.data(), data.size(), chunk.offset);
            } catch (...) {
                error = std::current_exception();
            }
        });
        written(received, error);
        return;
    }
    struct Write {
        QByteArray bytes;
        std::exception_ptr error;
    };
    auto write = std::make_shared<Write>();
    // The view points into the receive buffer, so a write that runs later needs its own copy.
    write->bytes = data.toByteArray();
    ++m_writing;
    m_core.startDisk(
        [write, target = m_target, offset = chunk.offset] {
            try {
                target->writeAt(write->bytes.constData(), write->bytes.size(), offset);
            } catch (...) {
                write->error = std::current_exception();
            }
            // The completion closure still holds write, so the data is freed here rather than when
            // that has run.
            write->bytes = QByteArray();
        },
        [this, write, received] {
            --m_writing;
            written(received, write->error);
            maybeFinish();
        });
}

void DownloadPipeline::written(quint32 length, const std::exception_ptr& error)
{
    // Returned whether or not the write succeeded, as other copies share this budget.
    m_core.giveBudget(length);
    if (error) {
        fail(error);
        return;
    }
    m_written += length;
    // The total grows with a file longer than expected: 120 bytes written of an expected 100
    // report 120 of 120.
    m_progress.update(m_written, std::max(m_expected, m_written));
}

void DownloadPipeline::maybeFinish()
{
    if (m_done || m_writing > 0)
        return;
    // A failed copy waits only for its open requests, as the rest of the file will not be asked
    // for; a good one needs the planner finished.
    if (m_error ? m_planner.inFlight() > 0 : !m_planner.finished())
        return;
    finish();
}

// ---- upload

struct UploadPipeline::Block {
    // Chosen before the read because the packet is built with it; the WRITE must go out under the
    // same id.
    quint32 id;
    sftp::WritePacket packet;
    ssize_t read = 0;
    int error = 0;
};

// The base is initialised before m_source, so source is not yet moved from when its size is read.
UploadPipeline::UploadPipeline(ConnectionCore& core, QByteArray handle, QString remotePath,
                               std::shared_ptr<UploadSource> source, TransferProgress progress)
    : TransferPipeline(core, std::move(handle), std::move(remotePath), source->size(),
                       core.limits().writeSize, std::move(progress)),
      m_source(std::move(source))
{
}

bool UploadPipeline::issueOne()
{
    const std::optional<ChunkPlanner::Chunk> chunk = takeChunk();
    if (!chunk)
        return false;
    const quint32 id = m_core.client().nextId();
    auto block = std::make_shared<Block>(
        Block{id, sftp::WritePacket(id, m_handle, quint64(chunk->offset), chunk->length)});
    auto read = [block, source = m_source, offset = chunk->offset] {
        do {
            block->read =
                ::pread(source->descriptor(), block->packet.data(), block->packet.capacity(), off_t(offset));
        } while (block->read < 0 && errno == EINTR);
        // Saved on the thread that read, because errno is per thread and onRead() may run on
        // another.
        block->error = block->read < 0 ? errno : 0;
    };
    if (m_route.offloaded()) {
        m_core.startDisk(read, [this, block, c = *chunk] { onRead(c, block); });
    } else {
        m_route.runInline(read);
        onRead(*chunk, block);
    }
    // True even if the inline read or its send failed: m_error then stops the next call in
    // takeChunk().
    return true;
}

void UploadPipeline::onRead(const ChunkPlanner::Chunk& chunk, const std::shared_ptr<Block>& block)
{
    if (block->read < 0) {
        m_planner.abandoned(chunk);
        m_core.giveBudget(chunk.length);
        fail(std::make_exception_ptr(LocalFileError(QStringLiteral("读取"), m_source->path(),
                                                    QString::fromLocal8Bit(std::strerror(block->error)))));
        maybeFinish();
        return;
    }
    const auto length = quint32(block->read);
    // Completed once read, not once acknowledged; the WRITE that follows is counted in m_writing.
    m_planner.completed(chunk, length);
    // Nothing to send at the end of the file, and no use sending once the copy has failed.
    if (length == 0 || m_error) {
        m_core.giveBudget(chunk.length);
        maybeFinish();
        return;
    }
    m_core.giveBudget(chunk.length - length);
    // The packet was sized for the whole chunk; a short read trims it to the bytes that came.
    block->packet.setDataLength(length);
    ++m_writing;
    const bool sent = m_core.client().send(
        sftp::PacketType::Write, block->id, std::move(block->packet).take(),
        [this, length](const sftp::Reply* reply, const std::exception_ptr& error) {
            onWritten(length, reply, error);
        },
        RequestTable::Lane::Bulk);
    if (!sent) {
        // No reply will settle this WRITE, so its count and budget are taken back here.
        --m_writing;
        m_core.giveBudget(length);
        fail(m_core.failure());
    }
    maybeFinish();
}

void UploadPipeline::onWritten(quint32 length, const sftp::Reply* reply, const std::exception_ptr& error)
{
    --m_writing;
    m_core.giveBudget(length);
    if (!reply) {
        fail(error);
    } else {
        const auto& status = std::get<sftp::StatusReply>(reply->body);
        if (status.code == sftp::status::ok) {
            m_acknowledged += length;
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
    // In flight here means blocks still being read, and m_writing means WRITEs unanswered.
    // onRead() moves a chunk from one to the other before it calls this, so no chunk is missed in
    // between.
    if (m_done || m_writing > 0 || m_planner.inFlight() > 0)
        return;
    if (!m_error && !m_planner.finished())
        return;
    finish();
}
