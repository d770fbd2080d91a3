#include "remote/transfer/Transfers.h"

#include "model/APIFailure.h"
#include "model/LocalFileError.h"
#include "remote/ResumeRecord.h"
#include "remote/TransferCancel.h"
#include "remote/connection/CopyLane.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/DownloadPipeline.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/UploadPipeline.h"
#include "remote/transfer/WholeCheck.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace remote {

namespace {

// Disk jobs for the coroutines below, built by plain functions: GCC 12
// destroys a closure created inside a co_await expression twice, so closures
// that own something must never be written there.

// What becomes of a download's temporary file once no request is left.
enum class Outcome { commit, keep, drop };

// Drops target: committed with size, kept for a later attempt (its path is
// returned), or removed.
std::function<QString()> finishing(std::shared_ptr<DownloadTarget> target, Outcome outcome, qint64 size)
{
    return [target = std::move(target), outcome, size]() mutable {
        const std::shared_ptr<DownloadTarget> owned = std::move(target);
        if (outcome == Outcome::commit)
            owned->commit(size);
        return outcome == Outcome::keep ? owned->keep() : QString();
    };
}

// The local file a download writes: the partial file kept goes on where
// usable, else it is removed and a new one begins.
std::function<std::shared_ptr<DownloadTarget>()>
opening(const QString& path, std::optional<quint32> permissions, const ResumePoint& kept, bool usable)
{
    return [path, permissions, kept, usable] {
        if (usable) {
            try {
                return std::make_shared<DownloadTarget>(path, permissions, kept.temporary, kept.bytes);
            } catch (const LocalFileError&) {
            }
        }
        if (!kept.temporary.isEmpty())
            DownloadTarget::discard(kept.temporary);
        return std::make_shared<DownloadTarget>(path, permissions);
    };
}

std::function<std::shared_ptr<UploadSource>()> reading(const QString& path)
{
    return [path] { return std::make_shared<UploadSource>(path); };
}

// Keeps cancel bound to the copy's connection while the copy runs.
class Attached {
public:
    Attached(TransferCancel& cancel, Connection& connection) : m_cancel(cancel)
    {
        m_cancel.attach(connection);
    }
    ~Attached() { m_cancel.detach(); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    TransferCancel& m_cancel;
};

// A wait that a cancel ends: set up right before the co_await, cleared
// when the scope ends.
class Interruptible {
public:
    Interruptible(TransferCancel& cancel, std::function<void()> stop) : m_cancel(cancel)
    {
        m_cancel.check();
        m_cancel.whileWaiting(std::move(stop));
    }
    ~Interruptible() { m_cancel.whileWaiting({}); }
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;

private:
    TransferCancel& m_cancel;
};

std::function<void()> stopping(TransferPipeline& pipeline)
{
    return [&pipeline] { pipeline.cancel(std::make_exception_ptr(TransferCancelled())); };
}

std::function<void()> withdrawing(AsyncSemaphore& slots, AsyncSemaphore::Awaiter& waiting)
{
    return [&slots, &waiting] { slots.withdraw(waiting, std::make_exception_ptr(TransferCancelled())); };
}

// A unit of slots, unless the copy is cancelled first.
Task<AsyncSemaphore::Guard> acquire(AsyncSemaphore& slots, TransferCancel& cancel)
{
    AsyncSemaphore::Awaiter waiting = slots.acquire();
    AsyncSemaphore::Guard guard;
    {
        const Interruptible interruptible(cancel, withdrawing(slots, waiting));
        guard = co_await waiting;
    }
    cancel.check();
    co_return guard;
}

// A new hidden name in path's folder for an upload in progress.
QString temporaryBeside(const QString& path)
{
    const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
    return RemoteItem::join(RemoteItem::folderOf(path),
                            QStringLiteral(".pelinor-") + random + QStringLiteral(".part"));
}

// An upload's OPEN: the file is created, or truncated.
constexpr quint32 writeFlags = sftp::openFlag::write | sftp::openFlag::create | sftp::openFlag::truncate;

// Opens path for writing: created with permissions, or truncated.
Task<QByteArray> openForWriting(Connection& connection, const QString& path, quint32 permissions)
{
    return openFile(connection, path, writeFlags, permissions);
}

// Closes the handles an upload's guess was granted on path, leaving none,
// and removes the file they made, once the guess is not to be written.
Task<void> dropGuess(Connection& connection, std::vector<LaneHandle>& handles, QString path)
{
    std::vector<LaneHandle> closing = std::move(handles);
    handles.clear();
    if (closing.empty())
        co_return;
    try {
        co_await closeOnLanes(connection, std::move(closing), path);
    } catch (const SftpStatusError&) {
    }
    try {
        co_await removeEntry(connection, path, false);
    } catch (const SftpStatusError&) {
    }
}

// Gives the file open as handle the permission bits of the file it will
// replace; a server that refuses leaves it as created, as one that ignores
// an OPEN's permissions does.
Task<void> keepPermissions(Connection& connection, int lane, QByteArray handle, QString path,
                           quint32 permissions)
{
    try {
        co_await setHandlePermissions(connection, lane, std::move(handle), std::move(path), permissions);
    } catch (const SftpStatusError&) {
    }
}

// An upload with at least this much left to send also opens its file on
// the other copy lanes, where the server takes WRITEs at any offset on each
// handle: one channel's window (OpenSSH grants 2 MiB) holds a long link to
// that much per round trip.
constexpr qint64 spreadBytes = qint64{8} * 1024 * 1024;

bool spreads(Connection& connection, qint64 left)
{
    return connection.limits().writesAnywhere && left >= spreadBytes;
}

// path, open on lane for an upload with left bytes to send, opened on the
// other copy lanes too where it spreads.
Task<std::vector<LaneHandle>> alongsideOf(Connection& connection, int lane, QString path, qint64 left)
{
    if (!spreads(connection, left))
        co_return std::vector<LaneHandle>{};
    const std::vector<int> lanes = connection.copyLanes().others(lane);
    co_return co_await openOnLanes(connection, lanes, std::move(path), sftp::openFlag::write);
}

// Streams source from start on into handle, open on lane (and alongside on
// other lanes), and closes them; a failed close after writing fails too.
// Messages name the file the user chose, whatever name the handle was opened
// under. Returns the file's length; whole says how much of it the server has
// taken from its start, failed or not; record (if given) hears of it as it
// grows.
Task<qint64> fill(Connection& connection, int lane, QByteArray handle, std::vector<LaneHandle> alongside,
                  std::shared_ptr<UploadSource> source, QString chosen, TransferProgress progress,
                  TransferCancel& cancel, qint64 start, qint64& whole, std::shared_ptr<ResumeRecord> record)
{
    std::exception_ptr error;
    qint64 total = 0;
    whole = start;
    bool closed = false;
    try {
        UploadPipeline pipeline(connection, lane, handle, chosen, source, progress, start);
        for (const LaneHandle& each : alongside)
            pipeline.alsoOn(each.lane, each.handle);
        pipeline.recordInto(std::move(record));
        const Interruptible interruptible(cancel, stopping(pipeline));
        try {
            total = co_await pipeline;
        } catch (...) {
            closed = pipeline.closedHandles();
            whole = pipeline.wholeBytes();
            throw;
        }
        closed = pipeline.closedHandles();
        whole = total;
    } catch (...) {
        error = std::current_exception();
    }
    // A pipeline that ended before its last WRITE left closes nothing: every
    // handle closes here, at once; the slot of the first stays the upload's.
    if (!closed) {
        alongside.push_back(LaneHandle{lane, handle, {}});
        try {
            co_await closeOnLanes(connection, std::move(alongside), chosen);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return total;
}

// A copy keeps its partial file for a later attempt only when the link
// dropped under it, and only for a caller that will make one.
bool keepsPartial(const std::exception_ptr& error, const std::shared_ptr<ResumeRecord>& resume)
{
    return resume && failedWith<ConnectionLost>(error);
}

// The modification time an attempt records of a remote file; -1 when the server sends none.
qint64 modifiedOf(const RemoteFileInfo& info)
{
    return info.modified ? qint64(*info.modified) : -1;
}

// Whether kept was begun from a source of this size and time, both known.
bool sameSource(const ResumePoint& kept, qint64 size, qint64 modified)
{
    return !kept.temporary.isEmpty() && modified >= 0 && kept.sourceSize == size &&
           kept.sourceModified == modified;
}

// Named as temporaryBeside names.
bool isHiddenUploadName(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^\\.pelinor-[0-9a-f]{1,16}\\.part$"));
    return name.match(RemoteItem::nameOf(path)).hasMatch();
}

// An upload's hidden name that an earlier attempt kept, where it still belongs: beside path.
bool isKeptBeside(const QString& temporary, const QString& path)
{
    return RemoteItem::folderOf(temporary) == RemoteItem::folderOf(path) && isHiddenUploadName(temporary);
}

// The file an upload over a name replaces, and what it is now. At a link,
// as `sftp put` writes through it, its target: the link stays.
struct Destination {
    QString path; // empty: a link whose target the server does not name
    RemoteFileInfo old;
    bool existed = false;
};

Destination destinationFrom(const QString& path, const sftp::Reply& stat)
{
    return Destination{path, infoOf(stat), std::holds_alternative<sftp::AttrsReply>(stat.body)};
}

Task<Destination> destinationOf(Connection& connection, int lane, QString remotePath, SentRequest lstat)
{
    const Destination atName = destinationFrom(remotePath, co_await lstat);
    if (!atName.old.isLink)
        co_return atName;
    // A dangling link, or one the server's REALPATH leaves as it is, is
    // written through in place.
    QString target;
    try {
        target = co_await resolve(connection, remotePath);
    } catch (const SftpStatusError&) {
    }
    if (target.isEmpty() || target == remotePath)
        co_return Destination{};
    co_return destinationFrom(target, co_await statNow(connection, lane, target));
}

} // namespace

Task<void> download(Connection& connection, QString remotePath, QString localPath, TransferProgress progress,
                    std::shared_ptr<TransferCancel> cancel, std::shared_ptr<ResumeRecord> resume)
{
    if (!cancel)
        cancel = std::make_shared<TransferCancel>();
    const Attached attached(*cancel, connection);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), *cancel);
    AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), *cancel);
    const CopyLane lane = co_await takeCopyLane(connection);
    const OpenedFile opened = co_await statAndOpen(connection, lane.lane(), remotePath, sftp::openFlag::read);
    const qint64 expected = opened.info.size.value_or(0);
    const qint64 modified = opened.info.size ? modifiedOf(opened.info) : -1;
    // What an earlier attempt kept counts only while the remote file is as it was then.
    const ResumePoint kept = resume ? resume->get() : ResumePoint{};
    const bool usable = sameSource(kept, expected, modified);
    const bool restarted = !kept.temporary.isEmpty() && !usable;

    std::exception_ptr error;
    qint64 size = 0;
    qint64 whole = 0;
    std::shared_ptr<DownloadTarget> target;
    try {
        cancel->check();
        // No byte moves before the local name has been taken.
        target =
            co_await connection.scheduler().onDisk(opening(localPath, opened.info.permissions, kept, usable));
        // The partial file exists from here on, and the record names it
        // while the copy runs: a process killed meanwhile can go on from it.
        if (resume)
            resume->set(ResumePoint{target->partialPath(), target->start(), expected, modified, restarted});
        DownloadPipeline pipeline(connection, lane.lane(), opened.handle, remotePath, target, expected,
                                  progress, target->start());
        pipeline.recordInto(resume);
        const Interruptible interruptible(*cancel, stopping(pipeline));
        try {
            size = co_await pipeline;
        } catch (...) {
            whole = pipeline.wholeBytes();
            throw;
        }
        // A file continued from an earlier attempt is checked as whole before it replaces anything.
        if (target->start() > 0)
            co_await checkSameHash(connection, remotePath, target->partialPath(), QStringLiteral("下载"),
                                   remotePath);
    } catch (...) {
        error = std::current_exception();
    }
    // Everything has been read (or has failed or been cancelled, and what
    // was in flight has settled): a failed close changes nothing for the
    // local file, which is dropped unless whole, or kept for the next
    // attempt when the copy was interrupted rather than cancelled. So the
    // copy does not wait for the close's answer.
    co_await closeUnawaited(connection, opened.handle, std::move(handleSlot));

    ResumePoint next;
    next.restarted = restarted;
    if (target) {
        const bool keep = keepsPartial(error, resume) && whole > 0 && modified >= 0;
        const Outcome outcome = !error ? Outcome::commit : keep ? Outcome::keep : Outcome::drop;
        try {
            next.temporary =
                co_await connection.scheduler().onDisk(finishing(std::move(target), outcome, size));
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
        if (!next.temporary.isEmpty()) {
            next.bytes = whole;
            next.sourceSize = expected;
            next.sourceModified = modified;
        }
    }
    if (resume)
        resume->set(next);
    if (error)
        std::rethrow_exception(error);
    if (progress)
        progress(size, std::max(expected, size));
}

namespace {

// Where an upload writes: the hidden name beside the file it replaces, and
// how much of it an earlier attempt left whole.
struct Scratch {
    QString path;
    qint64 start = 0;
    std::optional<QByteArray> handle = std::nullopt;
};

// Goes on with the hidden file an earlier attempt kept beside destination
// when the local file is unchanged and the server still has the file; else
// removes it, and a new hidden name is taken.
Task<Scratch> scratchFor(Connection& connection, int lane, QString destination,
                         std::shared_ptr<UploadSource> source, ResumePoint kept, bool& restarted)
{
    if (!kept.temporary.isEmpty() && isKeptBeside(kept.temporary, destination)) {
        if (sameSource(kept, source->size(), source->modified())) {
            const RemoteFileInfo there = infoOf(co_await lstatNow(connection, lane, kept.temporary));
            if (there.size && !there.isLink) {
                try {
                    const QByteArray handle =
                        co_await openFile(connection, kept.temporary, sftp::openFlag::write);
                    co_return Scratch{kept.temporary, std::min(*there.size, kept.bytes), handle};
                } catch (const SftpStatusError&) {
                }
            }
        }
        restarted = true;
        try {
            co_await removeEntry(connection, kept.temporary, false);
        } catch (const SftpStatusError&) {
        }
    }
    co_return Scratch{temporaryBeside(destination)};
}

} // namespace

Task<UploadResult> upload(Connection& connection, QString localPath, QString remotePath,
                          TransferProgress progress, std::shared_ptr<TransferCancel> cancel,
                          std::shared_ptr<ResumeRecord> resume)
{
    if (!cancel)
        cancel = std::make_shared<TransferCancel>();
    const Attached attached(*cancel, connection);
    const AsyncSemaphore::Guard uploading = co_await acquire(connection.scheduler().uploadSlots(), *cancel);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), *cancel);
    const CopyLane lane = co_await takeCopyLane(connection);
    // What is at the name now travels while the local file opens.
    std::optional<SentRequest> oldStat;
    if (connection.limits().posixRename)
        oldStat.emplace(lstatNow(connection, lane.lane(), remotePath));
    const std::shared_ptr<UploadSource> source = co_await connection.scheduler().onDisk(reading(localPath));
    cancel->check();
    UploadResult result = UploadResult::written;
    // Built here, never inside a co_await expression (see above).
    const ResumePoint kept = resume ? resume->get() : ResumePoint{};
    const AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), *cancel);
    std::optional<Destination> destination;
    Scratch scratch;
    bool restarted = false;
    // The hidden file's OPEN follows the LSTAT at once, a round trip before
    // its answer: only a link at the name sends the file elsewhere, and then
    // the guess is closed and removed. Where the file will spread, the other
    // copy lanes open it too, each creating it should it come first; the
    // first lane's OPEN, which truncates, is answered before any WRITE leaves.
    std::optional<SentRequest> guessedOpen;
    LaneOpens guessedLanes;
    std::optional<sftp::Reply> guessed; // the guessed OPEN's answer, while the guess stands
    std::vector<LaneHandle> alongside;
    if (oldStat && kept.temporary.isEmpty()) {
        scratch.path = temporaryBeside(remotePath);
        guessedOpen.emplace(
            openNow(connection, lane.lane(), scratch.path, writeFlags, source->permissions()));
        if (spreads(connection, source->size()))
            guessedLanes =
                openOnLanesNow(connection, connection.copyLanes().others(lane.lane()), scratch.path,
                               sftp::openFlag::write | sftp::openFlag::create, source->permissions());
    }
    if (oldStat) {
        // Written beside the file and renamed over it once whole, so a
        // failed upload leaves the old file as it was; the new file keeps
        // the old one's permission bits.
        destination = co_await destinationOf(connection, lane.lane(), remotePath, std::move(*oldStat));
        if (guessedOpen) {
            alongside = co_await handlesOf(std::move(guessedLanes), scratch.path);
            guessed = co_await *guessedOpen;
        }
        if (guessed && destination->path != remotePath) {
            if (const auto* handle = std::get_if<sftp::HandleReply>(&guessed->body))
                alongside.push_back(LaneHandle{lane.lane(), handle->handle, {}});
            co_await dropGuess(connection, alongside, scratch.path);
            guessed.reset();
            scratch = Scratch{};
        }
        if (!guessed && !destination->path.isEmpty())
            scratch =
                co_await scratchFor(connection, lane.lane(), destination->path, source, kept, restarted);
    }
    if (!scratch.path.isEmpty() && !scratch.handle) {
        const std::optional<quint32> oldBits = destination->old.permissions;
        bool inPlace = false;
        std::exception_ptr refusal;
        try {
            if (guessed)
                scratch.handle = handleOf(*guessed, scratch.path);
            else
                scratch.handle = co_await openForWriting(connection, scratch.path,
                                                         oldBits.value_or(source->permissions()));
        } catch (const SftpStatusError& refused) {
            // A folder the user may not add names to, holding a file they
            // may write: the file is overwritten where it stands.
            if (refused.code() == sftp::status::permissionDenied) {
                inPlace = true;
                if (destination->existed)
                    result = UploadResult::overwrittenInPlace;
            } else {
                refusal = std::make_exception_ptr(refused.about(remotePath));
            }
        }
        if (inPlace || refusal) {
            co_await dropGuess(connection, alongside, scratch.path);
            scratch.path.clear();
        }
        if (refusal)
            std::rethrow_exception(refusal);
        // The guess was created with the source's bits; before any data
        // arrives it takes those of the file it replaces.
        if (guessed && scratch.handle && oldBits && *oldBits != source->permissions())
            co_await keepPermissions(connection, lane.lane(), *scratch.handle, scratch.path, *oldBits);
    }
    ResumePoint next;
    next.restarted = restarted;
    qint64 total = 0;
    qint64 whole = 0;
    if (scratch.path.isEmpty()) {
        // Without a rename that replaces, or a hidden name, the file is
        // written in place (through a link at the name, to its target).
        if (resume)
            resume->set(next);
        const QByteArray handle = co_await openForWriting(connection, remotePath, source->permissions());
        alongside = co_await alongsideOf(connection, lane.lane(), remotePath, source->size());
        total = co_await fill(connection, lane.lane(), handle, std::move(alongside), source, remotePath,
                              progress, *cancel, 0, whole, {});
    } else {
        std::exception_ptr error;
        bool keep = false;
        bool mismatched = false;
        // The hidden file exists from here on, and the record names it while
        // the copy runs: a process killed meanwhile can go on from it.
        if (resume)
            resume->set(
                ResumePoint{scratch.path, scratch.start, source->size(), source->modified(), restarted});
        try {
            if (!guessed)
                alongside = co_await alongsideOf(connection, lane.lane(), scratch.path,
                                                 source->size() - scratch.start);
            total = co_await fill(connection, lane.lane(), *scratch.handle, std::move(alongside), source,
                                  remotePath, progress, *cancel, scratch.start, whole, resume);
            // A file continued from an earlier attempt is checked as whole before it replaces anything.
            if (scratch.start > 0) {
                const RemoteFileInfo written =
                    infoOf(co_await statNow(connection, lane.lane(), scratch.path));
                mismatched = written.size != source->size();
                if (mismatched)
                    throw SftpStatusError(QStringLiteral("上传"), remotePath, sftp::status::failure,
                                          QStringLiteral("续传后服务器上的大小与本地文件不符"));
                try {
                    co_await checkSameHash(connection, scratch.path, localPath, QStringLiteral("上传"),
                                           remotePath);
                } catch (const SftpStatusError&) {
                    mismatched = true;
                    throw;
                }
            }
            co_await replaceEntry(connection, scratch.path, destination->path);
        } catch (...) {
            error = std::current_exception();
            // Interrupted, not found wrong: the next attempt goes on from here.
            keep = keepsPartial(error, resume) && !mismatched && whole > 0;
        }
        if (keep) {
            next.temporary = scratch.path;
            next.bytes = whole;
            next.sourceSize = source->size();
            next.sourceModified = source->modified();
        }
        if (resume)
            resume->set(next);
        if (error) {
            if (!keep) {
                try {
                    co_await removeEntry(connection, scratch.path, false);
                } catch (...) {
                }
            }
            std::rethrow_exception(error);
        }
    }
    if (progress)
        progress(total, total);
    co_return result;
}

Task<void> removePartial(Connection& connection, QString temporary)
{
    if (isHiddenUploadName(temporary))
        co_await removeEntry(connection, temporary, false);
}

} // namespace remote
