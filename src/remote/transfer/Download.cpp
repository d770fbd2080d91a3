// A download in its steps: its turn, the remote file opened, the local file
// chosen (a new temporary file, or the one an earlier attempt kept), the
// bytes received, a continued file checked, and the local file committed,
// kept for the next attempt or dropped.
#include "model/LocalFileError.h"
#include "remote/connection/CopyLane.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"
#include "remote/transfer/CancelScopes.h"
#include "remote/transfer/DownloadPipeline.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/ResumeRules.h"
#include "remote/transfer/Transfers.h"
#include "remote/transfer/WholeCheck.h"

#include <algorithm>

namespace remote {

namespace {

// Disk jobs for the coroutines below, built by plain functions: GCC 12
// destroys a closure created inside a co_await expression twice, so closures
// that own something must never be written there.

// What becomes of a download's temporary file once no request is left.
enum class Outcome { commit, keep, drop };

// Drops target: committed with size, kept for a later attempt (its path and
// stamp are returned), or removed.
std::function<ResumePoint()> finishing(std::shared_ptr<DownloadTarget> target, Outcome outcome, qint64 size)
{
    return [target = std::move(target), outcome, size]() mutable {
        const std::shared_ptr<DownloadTarget> owned = std::move(target);
        if (outcome == Outcome::commit)
            owned->commit(size);
        return outcome == Outcome::keep ? owned->keep() : ResumePoint{};
    };
}

// The local file a download writes: the partial file kept goes on where
// usable, else it is removed (where it is the one kept) and a new one begins.
std::function<std::shared_ptr<DownloadTarget>()>
opening(const QString& path, std::optional<quint32> permissions, const ResumePoint& kept, bool usable)
{
    return [path, permissions, kept, usable] {
        if (usable) {
            try {
                return std::make_shared<DownloadTarget>(path, permissions, kept);
            } catch (const LocalFileError&) {
            }
        }
        if (!kept.temporary.isEmpty())
            DownloadTarget::discard(kept);
        return std::make_shared<DownloadTarget>(path, permissions);
    };
}

// The remote file a download reads, open on the copy's lane, as it is now.
struct RemoteSource {
    QString path;
    QByteArray handle;
    std::optional<quint32> permissions;
    qint64 size = 0;      // what the server says; 0 where it says nothing
    qint64 modified = -1; // seconds since 1970; -1 where the server sends no size or no time
};

// The file's STAT and OPEN, sent together: one round trip for both.
Task<RemoteSource> openSource(Connection& connection, int lane, QString remotePath)
{
    const OpenedFile opened = co_await statAndOpen(connection, lane, remotePath, sftp::openFlag::read);
    const qint64 modified = opened.info.size && opened.info.modified ? qint64(*opened.info.modified) : -1;
    co_return RemoteSource{remotePath, opened.handle, opened.info.permissions, opened.info.size.value_or(0),
                           modified};
}

// What one attempt's local side came to.
struct Received {
    std::shared_ptr<DownloadTarget> target; // null where the local name was never taken
    qint64 bytes = 0;                       // the file's length, once every byte has arrived
    qint64 whole = 0;                       // bytes whole from the start, for a later attempt
    bool restarted = false;                 // what an earlier attempt kept was given up
    std::exception_ptr error;               // how it failed, if it did
};

// Streams source into target from where target starts.
Task<Filled> fill(Connection& connection, int lane, const RemoteSource& source,
                  std::shared_ptr<DownloadTarget> target, const CopyControl& control)
{
    const qint64 start = target->start();
    DownloadPipeline pipeline(connection, lane, source.handle, source.path, std::move(target), source.size,
                              control.progress, start);
    pipeline.recordInto(control.resume);
    Filled filled;
    try {
        const Interruptible interruptible(*control.cancel, stopping(pipeline));
        filled.bytes = co_await pipeline;
    } catch (...) {
        filled.error = std::current_exception();
    }
    filled.whole = pipeline.wholeBytes();
    co_return filled;
}

// Takes the local name (going on from what an earlier attempt kept while the
// remote file is as it was then), fills it and checks a continued file as
// whole. Never throws: the result holds the failure.
Task<Received> receive(Connection& connection, int lane, const RemoteSource& source, QString localPath,
                       const CopyControl& control)
{
    const ResumePoint kept = control.kept();
    const bool usable = sameSource(kept, source.size, source.modified);
    Received received;
    received.restarted = !kept.temporary.isEmpty() && !usable;
    try {
        control.cancel->check();
        // No byte moves before the local name has been taken.
        received.target =
            co_await connection.scheduler().onDisk(opening(localPath, source.permissions, kept, usable));
        // The partial file exists from here on, and the record names it
        // while the copy runs: a process killed meanwhile can go on from it.
        control.record(ResumePoint{received.target->partialPath(), received.target->start(), source.size,
                                   source.modified, received.restarted, received.target->stamp()});
        const Filled filled = co_await fill(connection, lane, source, received.target, control);
        received.bytes = filled.bytes;
        received.whole = filled.whole;
        if (filled.error)
            std::rethrow_exception(filled.error);
        if (received.target->start() > 0)
            co_await checkSameHash(connection, source.path, received.target->partialPath(),
                                   QStringLiteral("下载"), source.path);
    } catch (...) {
        received.error = std::current_exception();
    }
    co_return received;
}

// Commits a whole file, keeps one the link cut off for the next attempt and
// drops any other; the record then says where the copy stopped. Throws how
// the copy failed.
Task<void> settle(Connection& connection, Received received, const RemoteSource& source,
                  const CopyControl& control)
{
    std::exception_ptr error = received.error;
    ResumePoint next;
    next.restarted = received.restarted;
    if (received.target) {
        const bool keep = keepsPartial(error, control) && received.whole > 0 && source.modified >= 0;
        const Outcome outcome = !error ? Outcome::commit : keep ? Outcome::keep : Outcome::drop;
        try {
            const ResumePoint left = co_await connection.scheduler().onDisk(
                finishing(std::move(received.target), outcome, received.bytes));
            next.temporary = left.temporary;
            next.stamp = left.stamp;
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
        if (!next.temporary.isEmpty()) {
            next.bytes = received.whole;
            next.sourceSize = source.size;
            next.sourceModified = source.modified;
        }
    }
    control.record(next);
    if (error)
        std::rethrow_exception(error);
}

} // namespace

Task<void> download(Connection& connection, QString remotePath, QString localPath, CopyControl control)
{
    TransferCancel& cancel = *control.cancel;
    const Attached attached(cancel, connection);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), cancel);
    AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), cancel);
    const CopyLane lane = co_await takeCopyLane(connection);
    const RemoteSource source = co_await openSource(connection, lane.lane(), remotePath);
    Received received = co_await receive(connection, lane.lane(), source, localPath, control);
    // Everything has been read (or has failed or been cancelled, and what
    // was in flight has settled): a failed close changes nothing for the
    // local file, which is dropped unless whole, or kept for the next
    // attempt when the copy was interrupted rather than cancelled. So the
    // copy does not wait for the close's answer.
    co_await closeUnawaited(connection, source.handle, std::move(handleSlot));
    const qint64 size = received.bytes;
    co_await settle(connection, std::move(received), source, control);
    if (control.progress)
        control.progress(size, std::max(source.size, size));
}

} // namespace remote
