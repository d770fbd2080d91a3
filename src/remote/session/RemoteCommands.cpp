/*
 * Coroutines for single-step remote commands: each turns its path into the server's bytes, awaits
 * one reply and makes a result or a failure of it. The changing commands throw through expectOk,
 * while the lookups of a hash or of free space answer nullopt when the server gives nothing
 * usable.
 */
#include "remote/session/RemoteCommands.h"

#include "model/RemoteName.h"
#include "remote/session/RemoteReplies.h"
#include "remote/sftp/SftpDecoder.h"
#include "remote/sftp/SftpRequests.h"

namespace remote {

using sftp::PacketType;

Task<QString> resolve(Connection& connection, QString path)
{
    // The bytes live in the coroutine's frame, so the lambda may hold them by reference while the
    // request is awaited.
    const QByteArray bytes = remoteName::toBytes(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Realpath, [&](quint32 id) { return sftp::request::realpath(id, bytes); });
    co_return resolvedName(reply, path);
}

Task<sftp::Reply> statPath(Connection& connection, QString path)
{
    const QByteArray bytes = remoteName::toBytes(path);
    // The reply goes back as it came, a refusal included, so the caller decides what a status
    // means.
    co_return co_await connection.request(PacketType::Stat,
                                          [&](quint32 id) { return sftp::request::stat(id, bytes); });
}

Task<sftp::Reply> lstatPath(Connection& connection, QString path)
{
    const QByteArray bytes = remoteName::toBytes(path);
    // Unlike STAT, LSTAT describes a link itself and not what it points to.
    co_return co_await connection.request(PacketType::Lstat,
                                          [&](quint32 id) { return sftp::request::lstat(id, bytes); });
}

Task<std::optional<RemoteItem>> statEntry(Connection& connection, QString path)
{
    const sftp::Reply reply = co_await statPath(connection, path);
    // Size 0 and no date stand only until takeAttributes fills the item from the reply.
    RemoteItem item{RemoteItem::nameOf(path), path, false, 0, std::nullopt};
    if (takeAttributes(item, reply))
        co_return item;
    // Only a missing path counts as an answer and becomes nullopt; other statuses, such as a
    // denied permission, go to statusFailure.
    if (std::get<sftp::StatusReply>(reply.body).code != sftp::status::noSuchFile)
        statusFailure(reply, QStringLiteral("查看"), path);
    co_return std::nullopt;
}

Task<void> makeFolder(Connection& connection, QString path)
{
    const QByteArray bytes = remoteName::toBytes(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Mkdir, [&](quint32 id) { return sftp::request::mkdir(id, bytes); });
    expectOk(reply, QStringLiteral("新建文件夹"), path);
}

Task<void> removeEntry(Connection& connection, QString path, bool isFolder)
{
    const QByteArray bytes = remoteName::toBytes(path);
    // SFTP removes files and folders by different requests, so the type here and the builder below
    // must follow the same flag.
    const PacketType type = isFolder ? PacketType::Rmdir : PacketType::Remove;
    const sftp::Reply reply = co_await connection.request(type, [&](quint32 id) {
        return isFolder ? sftp::request::rmdir(id, bytes) : sftp::request::remove(id, bytes);
    });
    expectOk(reply, QStringLiteral("删除"), path);
}

Task<void> renameEntry(Connection& connection, QString from, QString to)
{
    const QByteArray source = remoteName::toBytes(from);
    const QByteArray target = remoteName::toBytes(to);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Rename, [&](quint32 id) { return sftp::request::rename(id, source, target); });
    expectOk(reply, QStringLiteral("重命名"), from % QStringLiteral(" 为 ") % to);
}

Task<void> replaceEntry(Connection& connection, QString from, QString to)
{
    const QByteArray source = remoteName::toBytes(from);
    const QByteArray target = remoteName::toBytes(to);
    // The plain SFTP rename may refuse a target that exists; the posix-rename extension replaces
    // it in one step.
    const sftp::Reply reply = co_await connection.request(
        PacketType::Extended, [&](quint32 id) { return sftp::request::posixRename(id, source, target); });
    expectOk(reply, QStringLiteral("替换"), to);
}

Task<std::optional<sftp::FileHash>> fileHash(Connection& connection, QString path, QByteArray algorithms)
{
    const QByteArray bytes = remoteName::toBytes(path);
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
        // A payload that cannot be decoded counts as no hash, so the caller handles one case
        // instead of two.
        co_return std::nullopt;
    }
}

Task<std::optional<qint64>> freeSpace(Connection& connection, QString path)
{
    // Without the extension no request is sent, which saves a round trip.
    if (!connection.limits().statvfs)
        co_return std::nullopt;
    const QByteArray bytes = remoteName::toBytes(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Extended, [&](quint32 id) { return sftp::request::statvfs(id, bytes); });
    const auto* extended = std::get_if<sftp::ExtendedReply>(&reply.body);
    if (!extended)
        co_return std::nullopt;
    try {
        // Clamped before the cast, since a larger unsigned value would turn negative: 2^63 bytes
        // becomes 2^63 - 1.
        co_return qint64(std::min<quint64>(sftp::decodeFreeSpace(extended->payload), quint64(INT64_MAX)));
    } catch (const sftp::ProtocolError&) {
        co_return std::nullopt;
    }
}

} // namespace remote
