/*
 * Sends the OPEN, CLOSE, STAT and FSETSTAT requests of a file copy and turns their replies into
 * handles, file facts or thrown failures. The functions ending in Now put a request on a given
 * lane and hand back a SentRequest, whose reply is read later by awaiting it and passing it to
 * handleOf or infoOf. Sending before awaiting lets several requests share a round trip. A handle
 * slot travels with its handle, in a LaneHandle or through closeUnawaited into a detached wait, so
 * the slot is given back when its holder goes.
 */
#include "remote/session/RemoteFiles.h"

#include "model/RemoteName.h"
#include "remote/session/RemoteReplies.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpRequests.h"

namespace remote {

namespace {

using sftp::PacketType;

// Holds slot until close has been answered, however it ends.
task_detail::Detached holdUntilAnswered(SentRequest close, [[maybe_unused]] AsyncSemaphore::Guard slot)
{
    // slot lives in this coroutine's frame and is released when the coroutine ends. Nobody awaits
    // the result, so a failed CLOSE is swallowed and gives the slot back just as an answered one
    // does.
    try {
        co_await close;
    } catch (...) {
    }
}

SentRequest sendStat(Connection& connection, int lane, const QString& path, PacketType type)
{
    // The builder below refers to bytes, which ends with this function, so it relies on sendOn
    // running the builder before it returns.
    const QByteArray bytes = remoteName::toBytes(path);
    return connection.sendOn(lane, type, [&](quint32 id) {
        return type == PacketType::Lstat ? sftp::request::lstat(id, bytes) : sftp::request::stat(id, bytes);
    });
}

} // namespace

Task<QByteArray> openFile(Connection& connection, QString path, quint32 flags,
                          std::optional<quint32> permissions)
{
    // No slot is taken here, unlike in openOnLanesNow.
    const QByteArray bytes = remoteName::toBytes(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Open, [&](quint32 id) { return sftp::request::open(id, bytes, flags, permissions); });
    co_return expectHandle(reply, QStringLiteral("打开"), path);
}

LaneOpens openOnLanesNow(Connection& connection, const std::vector<int>& lanes, const QString& path,
                         quint32 flags, std::optional<quint32> permissions)
{
    LaneOpens opens;
    for (const int lane : lanes) {
        // tryAcquire does not wait. With lanes {1, 2, 3} and two slots free, lanes 1 and 2 get an
        // OPEN and the loop stops at 3; with no slot free the result is empty.
        std::optional<AsyncSemaphore::Guard> slot = connection.scheduler().handleSlots().tryAcquire();
        if (!slot)
            break;
        SentRequest open = openNow(connection, lane, path, flags, permissions);
        // The handle stays empty until handlesOf fills it from the reply.
        opens.emplace_back(LaneHandle{lane, {}, std::move(*slot)}, std::move(open));
    }
    return opens;
}

Task<std::vector<LaneHandle>> handlesOf(LaneOpens opens, QString path)
{
    std::vector<LaneHandle> opened;
    for (auto& [handle, open] : opens) {
        // The copy runs on the lanes that opened the file.
        try {
            // The handle is stored before the move, so an OPEN that throws adds nothing to opened.
            // Its slot stays behind in opens and is released with this coroutine's frame.
            const sftp::Reply reply = co_await open;
            handle.handle = handleOf(reply, path);
            opened.push_back(std::move(handle));
        } catch (...) {
        }
    }
    co_return opened;
}

Task<std::vector<LaneHandle>> openOnLanes(Connection& connection, std::vector<int> lanes, QString path,
                                          quint32 flags)
{
    LaneOpens opens = openOnLanesNow(connection, lanes, path, flags);
    co_return co_await handlesOf(std::move(opens), std::move(path));
}

Task<void> closeOnLanes(Connection& connection, std::vector<LaneHandle> handles, QString path)
{
    // All CLOSEs go out before the first answer is awaited. The handles parameter keeps every slot
    // taken until the coroutine ends, so none is freed while its CLOSE is unanswered.
    std::vector<SentRequest> closing;
    closing.reserve(handles.size());
    for (const LaneHandle& each : handles) {
        closing.push_back(connection.sendOn(
            each.lane, PacketType::Close, [&](quint32 id) { return sftp::request::close(id, each.handle); }));
    }
    std::exception_ptr first;
    for (SentRequest& close : closing) {
        try {
            expectOk(co_await close, QStringLiteral("关闭"), path);
        } catch (...) {
            // Later failures are dropped, but the loop goes on to collect the remaining answers.
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

Task<void> closeUnawaited(Connection& connection, QByteArray handle, AsyncSemaphore::Guard slot)
{
    // This await yields the sent request, not its reply; the reply is awaited in
    // holdUntilAnswered, which takes over the slot.
    SentRequest close = co_await connection.send(
        PacketType::Close, [&](quint32 id) { return sftp::request::close(id, handle); });
    holdUntilAnswered(std::move(close), std::move(slot));
}

RemoteFileInfo infoOf(const sftp::Reply& reply)
{
    RemoteFileInfo info;
    // Any other reply, such as the status for a missing file, leaves the defaults: no size, no
    // permissions, no date, not a link.
    if (const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body)) {
        if (attrs->attrs.size)
            info.size = byteCount(*attrs->attrs.size);
        if (attrs->attrs.permissions) {
            // A link's usual mode 0120777 gives permissions 0777 and, from its type bits, isLink
            // true; 0100644 gives 0644 and false.
            info.permissions = *attrs->attrs.permissions & 0777;
            info.isLink = (*attrs->attrs.permissions & sftp::typeMask) == sftp::typeLink;
        }
        info.modified = attrs->attrs.mtime;
    }
    return info;
}

SentRequest statNow(Connection& connection, int lane, const QString& path)
{
    return sendStat(connection, lane, path, PacketType::Stat);
}

SentRequest lstatNow(Connection& connection, int lane, const QString& path)
{
    return sendStat(connection, lane, path, PacketType::Lstat);
}

SentRequest openNow(Connection& connection, int lane, const QString& path, quint32 flags,
                    std::optional<quint32> permissions)
{
    const QByteArray bytes = remoteName::toBytes(path);
    return connection.sendOn(lane, PacketType::Open,
                             [&](quint32 id) { return sftp::request::open(id, bytes, flags, permissions); });
}

QByteArray handleOf(const sftp::Reply& reply, const QString& path)
{
    return expectHandle(reply, QStringLiteral("打开"), path);
}

Task<OpenedFile> statAndOpen(Connection& connection, int lane, QString path, quint32 flags)
{
    SentRequest stat = statNow(connection, lane, path);
    SentRequest open = openNow(connection, lane, path, flags);
    OpenedFile opened;
    // A refused STAT only leaves info empty; whether the file can be used is decided by the OPEN.
    opened.info = infoOf(co_await stat);
    opened.handle = handleOf(co_await open, path);
    co_return opened;
}

Task<void> setHandlePermissions(Connection& connection, int lane, QByteArray handle, QString path,
                                quint32 permissions)
{
    SentRequest setting = connection.sendOn(lane, PacketType::Fsetstat, [&](quint32 id) {
        return sftp::request::setHandlePermissions(id, handle, permissions);
    });
    const sftp::Reply reply = co_await setting;
    // The request names the file by its handle; path serves only the error message.
    expectOk(reply, QStringLiteral("修改权限"), path);
}

} // namespace remote
