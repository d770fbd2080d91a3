// An upload in its steps: its turn, the target chosen (see UploadTarget.h),
// the bytes sent, a continued file checked, and the hidden file renamed over
// the destination, kept for the next attempt or removed.
#include "remote/connection/CopyLane.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/CancelScopes.h"
#include "remote/transfer/FullDisk.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/ResumeRules.h"
#include "remote/transfer/Transfers.h"
#include "remote/transfer/UploadPipeline.h"
#include "remote/transfer/UploadTarget.h"
#include "remote/transfer/WholeCheck.h"

namespace remote {

namespace {

// Built by a plain function, never inside a co_await expression: GCC 12
// destroys a closure created there twice.
std::function<std::shared_ptr<UploadSource>()> reading(const QString& path)
{
    return [path] { return std::make_shared<UploadSource>(path); };
}

// Streams source from target's start on into handles, and closes them; a
// failed close after writing fails too. Messages name the file the user
// chose, whatever name the handles were opened under.
Task<Filled> fill(Connection& connection, int lane, UploadTarget target, TargetHandles handles,
                  std::shared_ptr<UploadSource> source, QString chosen, const CopyControl& control)
{
    Filled filled{0, target.start, {}};
    bool closed = false;
    try {
        UploadPipeline pipeline(connection, lane, handles.handle, chosen, source, control.progress,
                                target.start);
        for (const LaneHandle& each : handles.alongside)
            pipeline.alsoOn(each.lane, each.handle);
        if (target.replaces())
            pipeline.recordInto(control.resume);
        try {
            const Interruptible interruptible(*control.cancel, stopping(pipeline));
            filled.bytes = co_await pipeline;
        } catch (...) {
            filled.error = std::current_exception();
        }
        closed = pipeline.closedHandles();
        filled.whole = filled.error ? pipeline.wholeBytes() : filled.bytes;
    } catch (...) {
        filled.error = std::current_exception();
    }
    // A pipeline that ended before its last WRITE left closes nothing: every
    // handle closes here, at once; the slot of the first stays the upload's.
    if (!closed) {
        handles.alongside.push_back(LaneHandle{lane, handles.handle, {}});
        try {
            co_await closeOnLanes(connection, std::move(handles.alongside), chosen);
        } catch (...) {
            if (!filled.error)
                filled.error = std::current_exception();
        }
    }
    co_return filled;
}

// A file continued from an earlier attempt is checked as whole before it
// replaces anything: by size, and by hash where the server offers one.
Task<void> checkContinued(Connection& connection, int lane, QString path,
                          std::shared_ptr<UploadSource> source, QString chosen)
{
    const RemoteFileInfo written = infoOf(co_await statNow(connection, lane, path));
    if (written.size != source->size())
        throw ResumedFileMismatch(QStringLiteral("上传"), chosen,
                                  QStringLiteral("服务器上的大小与本地文件不同"));
    co_await checkSameHash(connection, path, source->path(), QStringLiteral("上传"), chosen);
}

// Opens what target still lacks, sends the bytes, checks a continued file
// and renames a hidden one over the destination. Never throws: the result
// holds the failure.
Task<Filled> send(Connection& connection, int lane, UploadTarget target, TargetHandles handles,
                  std::shared_ptr<UploadSource> source, QString chosen, const CopyControl& control)
{
    Filled filled{0, target.start, {}};
    try {
        TargetHandles open = co_await openRest(connection, lane, target, std::move(handles), source);
        filled = co_await fill(connection, lane, target, std::move(open), source, chosen, control);
        if (filled.error)
            filled.error = co_await nameFullDisk(connection, target.path, chosen,
                                                 source->size() - filled.whole, filled.error);
        if (filled.error)
            std::rethrow_exception(filled.error);
        if (target.start > 0)
            co_await checkContinued(connection, lane, target.path, source, chosen);
        if (target.replaces())
            co_await replaceEntry(connection, target.path, target.destination);
    } catch (...) {
        filled.error = std::current_exception();
    }
    co_return filled;
}

// Leaves the record saying where the upload stopped: at a hidden file the
// link cut off, kept for the next attempt (which goes on from it or removes
// it, however little of it is whole), or nowhere; a hidden file not kept and
// not renamed is removed. Throws how the upload failed.
Task<void> settle(Connection& connection, const UploadTarget& target, const Filled& sent,
                  const UploadSource& source, const CopyControl& control)
{
    const bool keep = target.replaces() && keepsPartial(sent.error, control);
    ResumePoint kept = target.resumePoint(source);
    kept.bytes = sent.whole;
    control.record(keep ? kept : ResumePoint{{}, 0, -1, -1, target.restarted, {}});
    if (!sent.error)
        co_return;
    if (target.replaces() && !keep) {
        try {
            co_await removeEntry(connection, target.path, false);
        } catch (...) {
        }
    }
    std::rethrow_exception(sent.error);
}

} // namespace

Task<UploadResult> upload(Connection& connection, QString localPath, QString remotePath, CopyControl control)
{
    TransferCancel& cancel = *control.cancel;
    const Attached attached(cancel, connection);
    const AsyncSemaphore::Guard uploading = co_await acquire(connection.scheduler().uploadSlots(), cancel);
    const AsyncSemaphore::Guard running = co_await acquire(connection.scheduler().transferSlots(), cancel);
    const CopyLane lane = co_await takeCopyLane(connection);
    // What is at the name now travels while the local file opens, where a
    // hidden file may replace it.
    std::optional<SentRequest> atName;
    if (connection.limits().posixRename)
        atName.emplace(lstatNow(connection, lane.lane(), remotePath));
    const std::shared_ptr<UploadSource> source = co_await connection.scheduler().onDisk(reading(localPath));
    cancel.check();
    const AsyncSemaphore::Guard handleSlot = co_await acquire(connection.scheduler().handleSlots(), cancel);
    ChosenTarget chosen{inPlace(remotePath), {}};
    if (atName)
        chosen =
            co_await chooseTarget(connection, lane.lane(), remotePath, source, std::move(*atName), control);
    const UploadTarget& target = chosen.target;
    // The hidden file exists from here on, and the record names it, stamped,
    // while the copy runs: a process killed meanwhile can go on from it.
    control.record(target.resumePoint(*source));
    const Filled sent = co_await send(connection, lane.lane(), target, std::move(chosen.handles), source,
                                      remotePath, control);
    co_await settle(connection, target, sent, *source, control);
    if (control.progress)
        control.progress(sent.bytes, sent.bytes);
    co_return target.result;
}

Task<void> removePartial(Connection& connection, ResumePoint kept)
{
    if (!isHiddenUploadName(kept.temporary))
        co_return;
    // Awaited into a name, never inside a condition: GCC 12 miscompiles that.
    const sftp::Reply there = co_await lstatPath(connection, kept.temporary);
    if (isOwnHidden(kept, infoOf(there)))
        co_await removeEntry(connection, kept.temporary, false);
}

} // namespace remote
