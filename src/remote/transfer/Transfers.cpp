#include "remote/transfer/Transfers.h"

#include "remote/TransferCancel.h"
#include "remote/session/RemoteCommands.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/DownloadPipeline.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/UploadPipeline.h"

#include <QRandomGenerator>

#include <algorithm>

namespace remote {

namespace {

// Disk jobs for the coroutines below, built by plain functions: GCC 12
// destroys a closure created inside a co_await expression twice, so closures
// that own something must never be written there.

// Drops target, first committing it with size if commit is set; a temporary
// file is removed there too.
std::function<bool()> finishing(std::shared_ptr<DownloadTarget> target, bool commit, qint64 size)
{
    return [target = std::move(target), commit, size]() mutable {
        const std::shared_ptr<DownloadTarget> owned = std::move(target);
        if (commit)
            owned->commit(size);
        return true;
    };
}

std::function<std::shared_ptr<DownloadTarget>()> opening(const QString& path,
                                                         std::optional<quint32> permissions)
{
    return [path, permissions] { return std::make_shared<DownloadTarget>(path, permissions); };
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

// Opens path for writing: created with permissions, or truncated.
Task<QByteArray> openForWriting(Connection& connection, const QString& path,
                                std::optional<quint32> permissions)
{
    return openFile(connection, path,
                    sftp::openFlag::write | sftp::openFlag::create | sftp::openFlag::truncate, permissions);
}

// Streams source into the open handle and closes it; a failed close after
// writing fails too. Messages name the file the user chose, whatever name
// the handle was opened under. Returns the bytes written.
Task<qint64> fill(Connection& connection, QByteArray handle, std::shared_ptr<UploadSource> source,
                  QString chosen, TransferProgress progress, TransferCancel& cancel)
{
    std::exception_ptr error;
    qint64 total = 0;
    try {
        UploadPipeline pipeline(connection, handle, chosen, source, progress);
        const Interruptible interruptible(cancel, stopping(pipeline));
        total = co_await pipeline;
    } catch (...) {
        error = std::current_exception();
    }
    try {
        co_await closeFile(connection, handle, chosen);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (error)
        std::rethrow_exception(error);
    co_return total;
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

Task<Destination> destinationOf(Connection& connection, QString remotePath, SentRequest lstat)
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
    co_return destinationFrom(target, co_await statNow(connection, target));
}

} // namespace

Task<void> download(Connection& connection, QString remotePath, QString localPath, TransferProgress progress,
                    std::shared_ptr<TransferCancel> cancel)
{
    if (!cancel)
        cancel = std::make_shared<TransferCancel>();
    const Attached attached(*cancel, connection);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), *cancel);
    AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), *cancel);
    const OpenedFile opened = co_await statAndOpen(connection, remotePath, sftp::openFlag::read);
    const qint64 expected = opened.info.size.value_or(0);

    std::exception_ptr error;
    qint64 size = 0;
    std::shared_ptr<DownloadTarget> target;
    try {
        cancel->check();
        // No byte moves before the local name has been taken.
        target = co_await connection.scheduler().onDisk(opening(localPath, opened.info.permissions));
        DownloadPipeline pipeline(connection, opened.handle, remotePath, target, expected, progress);
        const Interruptible interruptible(*cancel, stopping(pipeline));
        size = co_await pipeline;
    } catch (...) {
        error = std::current_exception();
    }
    // Everything has been read (or has failed or been cancelled, and what
    // was in flight has settled): a failed close changes nothing for the
    // local file, which is dropped unless whole.
    try {
        co_await closeFile(connection, opened.handle, remotePath);
    } catch (...) {
    }
    handleSlot = {};

    if (target) {
        try {
            co_await connection.scheduler().onDisk(finishing(std::move(target), !error, size));
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    if (progress)
        progress(size, std::max(expected, size));
}

Task<UploadResult> upload(Connection& connection, QString localPath, QString remotePath,
                          TransferProgress progress, std::shared_ptr<TransferCancel> cancel)
{
    if (!cancel)
        cancel = std::make_shared<TransferCancel>();
    const Attached attached(*cancel, connection);
    const AsyncSemaphore::Guard uploading = co_await acquire(connection.scheduler().uploadSlots(), *cancel);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), *cancel);
    // What is at the name now travels while the local file opens.
    std::optional<SentRequest> oldStat;
    if (connection.limits().posixRename)
        oldStat.emplace(lstatNow(connection, remotePath));
    const std::shared_ptr<UploadSource> source = co_await connection.scheduler().onDisk(reading(localPath));
    cancel->check();
    UploadResult result = UploadResult::written;
    std::optional<QByteArray> handle;
    std::optional<Destination> destination;
    QString temporary;
    if (oldStat) {
        // Written beside the file and renamed over it once whole, so a
        // failed upload leaves the old file as it was; the new file keeps
        // the old one's permission bits.
        destination = co_await destinationOf(connection, remotePath, std::move(*oldStat));
        if (!destination->path.isEmpty())
            temporary = temporaryBeside(destination->path);
    }
    const AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), *cancel);
    if (!temporary.isEmpty()) {
        const RemoteFileInfo& old = destination->old;
        try {
            handle = co_await openForWriting(connection, temporary,
                                             old.permissions ? old.permissions : source->permissions());
        } catch (const SftpStatusError& refused) {
            // A folder the user may not add names to, holding a file they
            // may write: the file is overwritten where it stands.
            if (refused.code() != sftp::status::permissionDenied)
                throw refused.about(remotePath);
            if (destination->existed)
                result = UploadResult::overwrittenInPlace;
            temporary.clear();
        }
    }
    qint64 total = 0;
    if (temporary.isEmpty()) {
        // Without a rename that replaces, or a hidden name, the file is
        // written in place (through a link at the name, to its target).
        handle = co_await openForWriting(connection, remotePath, source->permissions());
        total = co_await fill(connection, *handle, source, remotePath, progress, *cancel);
    } else {
        std::exception_ptr error;
        try {
            total = co_await fill(connection, *handle, source, remotePath, progress, *cancel);
            co_await replaceEntry(connection, temporary, destination->path);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            try {
                co_await removeEntry(connection, temporary, false);
            } catch (...) {
            }
            std::rethrow_exception(error);
        }
    }
    if (progress)
        progress(total, total);
    co_return result;
}

} // namespace remote
