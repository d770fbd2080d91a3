#include "remote/session/RemoteCommands.h"

#include "model/EntryOrder.h"
#include "model/RemoteName.h"
#include "remote/connection/RequestPipeline.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"

// The packet builders passed to request() capture by reference only: GCC 12
// destroys a closure created inside a co_await expression twice, which is
// harmless only for closures without owning captures.

namespace remote {

namespace {

using sftp::PacketType;

// The most a listing takes in, in entries and in bytes of names: a server
// that streams names without end, short or long, would otherwise take all
// memory.
constexpr qsizetype listingCap = 1'000'000;
constexpr qsizetype listingNameBytesCap = 64 << 20;
// READDIRs a listing keeps in flight: a thousand entries (OpenSSH sends a
// hundred per reply) in one round trip; those past the end cost a few bytes.
constexpr int readdirsInFlight = 16;
// STATs and READLINKs of a listing's links kept in flight.
constexpr int linkLooksInFlight = 16;

QByteArray encoded(const QString& path)
{
    return remoteName::toBytes(path);
}

// Counts what a listing has taken in so far; throws once past either cap.
class ListingBounds {
public:
    void add(const std::vector<sftp::NameEntry>& entries)
    {
        for (const sftp::NameEntry& entry : entries) {
            if (entry.filename == "." || entry.filename == "..")
                continue;
            ++m_entries;
            m_nameBytes += entry.filename.size();
        }
        if (m_entries > listingCap)
            throw APIFailure(QStringLiteral("文件夹条目过多（超过 %1 项），未显示").arg(listingCap));
        if (m_nameBytes > listingNameBytesCap)
            throw APIFailure(QStringLiteral("文件夹条目过多（名称合计超过 %1 MiB），未显示")
                                 .arg(listingNameBytesCap >> 20));
    }

private:
    qsizetype m_entries = 0;
    qsizetype m_nameBytes = 0;
};

[[noreturn]] void statusFailure(const sftp::Reply& reply, const QString& action, const QString& path)
{
    const auto& status = std::get<sftp::StatusReply>(reply.body);
    throw SftpStatusError(action, path, status.code, status.message);
}

QByteArray expectHandle(const sftp::Reply& reply, const QString& action, const QString& path)
{
    if (const auto* handle = std::get_if<sftp::HandleReply>(&reply.body))
        return handle->handle;
    statusFailure(reply, action, path);
}

// What a STAT reply says of item: folder or file, size and date; a reply
// without attributes changes nothing.
bool takeAttributes(RemoteItem& item, const sftp::Reply& reply)
{
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body);
    if (!attrs)
        return false;
    item.isDir = showsFolder(reply);
    item.size = item.isDir ? 0 : byteCount(attrs->attrs.size.value_or(0));
    if (attrs->attrs.mtime)
        item.modified = QDateTime::fromSecsSinceEpoch(qint64(*attrs->attrs.mtime), Qt::UTC);
    // For a link this is what it points to, which a mode change reaches:
    // its mode and owners. Names from the long name were the link's own.
    if (attrs->attrs.permissions)
        item.permissions = *attrs->attrs.permissions & 07777;
    if (attrs->attrs.uid != item.uid)
        item.owner.clear();
    if (attrs->attrs.gid != item.gid)
        item.group.clear();
    item.uid = attrs->attrs.uid;
    item.gid = attrs->attrs.gid;
    return true;
}

// Each link of items as what it points to (a folder, or a file with its
// size and date) with its target, asked for all links at once; a link whose
// target cannot be read stays as it was listed.
Task<void> followLinks(Connection& connection, QList<RemoteItem>& items)
{
    std::vector<qsizetype> links;
    for (qsizetype at = 0; at < items.size(); ++at) {
        if (items.at(at).isLink)
            links.push_back(at);
    }
    const auto ask = [&](PacketType type, auto build) {
        auto next = std::make_shared<size_t>(0);
        return RequestPipeline(
            connection, type,
            [&, next, build](quint32 id) { return build(id, encoded(items.at(links.at((*next)++)).path)); },
            linkLooksInFlight, qsizetype(links.size()));
    };
    RequestPipeline stats = ask(PacketType::Stat, &sftp::request::stat);
    for (const qsizetype at : links) {
        const sftp::Reply reply = co_await stats.next();
        takeAttributes(items[at], reply);
    }
    RequestPipeline targets = ask(PacketType::Readlink, &sftp::request::readlink);
    for (const qsizetype at : links) {
        const sftp::Reply reply = co_await targets.next();
        const auto* name = std::get_if<sftp::NameReply>(&reply.body);
        if (name && name->entries.size() == 1)
            items[at].linkTarget = remoteName::fromBytes(name->entries.front().filename);
    }
}

} // namespace

void expectOk(const sftp::Reply& reply, const QString& action, const QString& path)
{
    const auto& status = std::get<sftp::StatusReply>(reply.body);
    if (status.code != sftp::status::ok)
        throw SftpStatusError(action, path, status.code, status.message);
}

namespace {

// The one name a REALPATH of path answers.
QString resolvedName(const sftp::Reply& reply, const QString& path)
{
    const auto* name = std::get_if<sftp::NameReply>(&reply.body);
    if (!name)
        statusFailure(reply, QStringLiteral("进入"), path);
    if (name->entries.size() != 1)
        throw sftp::ProtocolError(QStringLiteral("解析路径 %1 得到 %2 个结果")
                                      .arg(remoteName::display(path))
                                      .arg(name->entries.size()));
    return remoteName::fromBytes(name->entries.front().filename);
}

// Holds slot until close has been answered, however it ends.
task_detail::Detached holdUntilAnswered(SentRequest close, [[maybe_unused]] AsyncSemaphore::Guard slot)
{
    try {
        co_await close;
    } catch (...) {
    }
}

} // namespace

Task<QString> resolve(Connection& connection, QString path)
{
    const QByteArray bytes = encoded(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Realpath, [&](quint32 id) { return sftp::request::realpath(id, bytes); });
    co_return resolvedName(reply, path);
}

Task<sftp::Reply> statPath(Connection& connection, QString path)
{
    const QByteArray bytes = encoded(path);
    co_return co_await connection.request(PacketType::Stat,
                                          [&](quint32 id) { return sftp::request::stat(id, bytes); });
}

Task<std::optional<RemoteItem>> statEntry(Connection& connection, QString path)
{
    const sftp::Reply reply = co_await statPath(connection, path);
    RemoteItem item{RemoteItem::nameOf(path), path, false, 0, std::nullopt};
    if (takeAttributes(item, reply))
        co_return item;
    if (std::get<sftp::StatusReply>(reply.body).code != sftp::status::noSuchFile)
        statusFailure(reply, QStringLiteral("查看"), path);
    co_return std::nullopt;
}

bool showsFolder(const sftp::Reply& reply)
{
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body);
    return attrs &&
           (!attrs->attrs.permissions || (*attrs->attrs.permissions & sftp::typeMask) == sftp::typeDirectory);
}

Task<EnteredFolder> enterFolder(Connection& connection, QString path)
{
    const QString missing = QStringLiteral("没有这个文件夹：") + remoteName::display(path);
    // The STAT goes with the REALPATH, in one round trip: the server
    // resolves the path the same way for both. The OPENDIR goes with them
    // for the listing that usually follows, where a handle is free now.
    const QByteArray bytes = encoded(path);
    SentRequest realpath = co_await connection.send(
        PacketType::Realpath, [&](quint32 id) { return sftp::request::realpath(id, bytes); });
    SentRequest statRequest = co_await connection.send(
        PacketType::Stat, [&](quint32 id) { return sftp::request::stat(id, bytes); });
    std::optional<AsyncSemaphore::Guard> slot = connection.scheduler().handleSlots().tryAcquire();
    std::optional<SentRequest> opendir;
    if (slot) {
        SentRequest sent = co_await connection.send(
            PacketType::Opendir, [&](quint32 id) { return sftp::request::opendir(id, bytes); });
        opendir.emplace(std::move(sent));
    }

    EnteredFolder entered;
    std::exception_ptr error;
    try {
        std::optional<QString> folder;
        try {
            folder = resolvedName(co_await realpath, path);
        } catch (const SftpStatusError& failure) {
            if (failure.code() != sftp::status::noSuchFile)
                throw;
        }
        if (!folder)
            throw APIFailure(missing);
        const sftp::Reply stat = co_await statRequest;
        if (!showsFolder(stat)) {
            const auto* status = std::get_if<sftp::StatusReply>(&stat.body);
            if (status && status->code != sftp::status::noSuchFile)
                statusFailure(stat, QStringLiteral("进入"), path);
            throw APIFailure(missing);
        }
        entered.path = *folder;
    } catch (...) {
        error = std::current_exception();
    }
    // A refused OPENDIR is left to the listing to report.
    if (opendir) {
        const sftp::Reply opened = co_await *opendir;
        if (const auto* handle = std::get_if<sftp::HandleReply>(&opened.body)) {
            if (error)
                co_await closeUnawaited(connection, handle->handle, std::move(*slot));
            else
                entered.opened = FolderHandle{handle->handle, std::move(*slot)};
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return entered;
}

Task<void> readFolder(Connection& connection, QString folder, const FolderBatch& batch,
                      std::optional<FolderHandle> opened)
{
    const QString action = QStringLiteral("列出");
    if (!opened) {
        const QByteArray bytes = encoded(folder);
        AsyncSemaphore::Guard slot = co_await connection.scheduler().handleSlots().acquire();
        const sftp::Reply reply = co_await connection.request(
            PacketType::Opendir, [&](quint32 id) { return sftp::request::opendir(id, bytes); });
        opened = FolderHandle{expectHandle(reply, action, folder), std::move(slot)};
    }
    const QByteArray handle = opened->handle;

    std::exception_ptr error;
    try {
        // Several READDIRs in flight: the next batch is on its way while this
        // one is turned into rows. Requests sent past the end answer EOF too.
        RequestPipeline readdirs(
            connection, PacketType::Readdir, [&](quint32 id) { return sftp::request::readdir(id, handle); },
            readdirsInFlight);
        ListingBounds bounds;
        while (true) {
            sftp::Reply reply = co_await readdirs.next();
            if (auto* names = std::get_if<sftp::NameReply>(&reply.body)) {
                bounds.add(names->entries);
                batch(names->entries);
            } else if (std::get<sftp::StatusReply>(reply.body).code == sftp::status::eof) {
                // The server reads a handle's requests in order: those
                // still in flight past the end only say EOF again, and
                // their replies are dropped.
                break;
            } else {
                statusFailure(reply, action, folder);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A listing that was read whole does not fail because its handle would
    // not close, nor waits for it.
    co_await closeUnawaited(connection, handle, std::move(opened->slot));
    if (error)
        std::rethrow_exception(error);
}

Task<QList<RemoteItem>> listFolder(Connection& connection, QString folder, std::optional<FolderHandle> opened)
{
    // Each reply becomes rows at once, so a listing never holds the server's
    // long names and attributes of every entry.
    QList<RemoteItem> items;
    const FolderBatch batch = [&](const std::vector<sftp::NameEntry>& entries) {
        appendRemoteItems(items, folder, entries);
    };
    co_await readFolder(connection, folder, batch, std::move(opened));
    co_await followLinks(connection, items);
    co_return sortedEntries(std::move(items));
}

Task<void> makeFolder(Connection& connection, QString path)
{
    const QByteArray bytes = encoded(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Mkdir, [&](quint32 id) { return sftp::request::mkdir(id, bytes); });
    expectOk(reply, QStringLiteral("新建文件夹"), path);
}

Task<void> removeEntry(Connection& connection, QString path, bool isFolder)
{
    const QByteArray bytes = encoded(path);
    const PacketType type = isFolder ? PacketType::Rmdir : PacketType::Remove;
    const sftp::Reply reply = co_await connection.request(type, [&](quint32 id) {
        return isFolder ? sftp::request::rmdir(id, bytes) : sftp::request::remove(id, bytes);
    });
    expectOk(reply, QStringLiteral("删除"), path);
}

Task<void> renameEntry(Connection& connection, QString from, QString to)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Rename, [&](quint32 id) { return sftp::request::rename(id, source, target); });
    expectOk(reply, QStringLiteral("重命名"), from % QStringLiteral(" 为 ") % to);
}

Task<void> replaceEntry(Connection& connection, QString from, QString to)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Extended, [&](quint32 id) { return sftp::request::posixRename(id, source, target); });
    expectOk(reply, QStringLiteral("替换"), to);
}

Task<std::optional<sftp::FileHash>> fileHash(Connection& connection, QString path, QByteArray algorithms)
{
    const QByteArray bytes = encoded(path);
    const sftp::Reply reply = co_await connection.request(PacketType::Extended, [&](quint32 id) {
        return sftp::request::checkFileName(id, bytes, algorithms);
    });
    // A status reply: not offered (OpenSSH), or refused.
    const auto* extended = std::get_if<sftp::ExtendedReply>(&reply.body);
    if (!extended)
        co_return std::nullopt;
    try {
        co_return sftp::decodeFileHash(extended->payload);
    } catch (const sftp::ProtocolError&) {
        co_return std::nullopt;
    }
}

Task<QByteArray> openFile(Connection& connection, QString path, quint32 flags,
                          std::optional<quint32> permissions)
{
    const QByteArray bytes = encoded(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Open, [&](quint32 id) { return sftp::request::open(id, bytes, flags, permissions); });
    co_return expectHandle(reply, QStringLiteral("打开"), path);
}

LaneOpens openOnLanesNow(Connection& connection, const std::vector<int>& lanes, const QString& path,
                         quint32 flags, std::optional<quint32> permissions)
{
    LaneOpens opens;
    for (const int lane : lanes) {
        std::optional<AsyncSemaphore::Guard> slot = connection.scheduler().handleSlots().tryAcquire();
        if (!slot)
            break;
        SentRequest open = openNow(connection, lane, path, flags, permissions);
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
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

Task<void> closeUnawaited(Connection& connection, QByteArray handle, AsyncSemaphore::Guard slot)
{
    SentRequest close = co_await connection.send(
        PacketType::Close, [&](quint32 id) { return sftp::request::close(id, handle); });
    holdUntilAnswered(std::move(close), std::move(slot));
}

RemoteFileInfo infoOf(const sftp::Reply& reply)
{
    RemoteFileInfo info;
    if (const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body)) {
        if (attrs->attrs.size)
            info.size = byteCount(*attrs->attrs.size);
        if (attrs->attrs.permissions) {
            info.permissions = *attrs->attrs.permissions & 0777;
            info.isLink = (*attrs->attrs.permissions & sftp::typeMask) == sftp::typeLink;
        }
        info.modified = attrs->attrs.mtime;
    }
    return info;
}

namespace {

SentRequest sendStat(Connection& connection, int lane, const QString& path, PacketType type)
{
    const QByteArray bytes = encoded(path);
    return connection.sendOn(lane, type, [&](quint32 id) {
        return type == PacketType::Lstat ? sftp::request::lstat(id, bytes) : sftp::request::stat(id, bytes);
    });
}

} // namespace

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
    const QByteArray bytes = encoded(path);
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
    expectOk(reply, QStringLiteral("修改权限"), path);
}

} // namespace remote
