/*
 * Takes the value a command needs out of an SFTP reply, or turns a status reply into an
 * SftpStatusError naming the action and path. expectHandle and resolvedName look for their own
 * kind of reply and pass anything else to statusFailure, while the attribute readers return false
 * when there are no attributes.
 */
#include "remote/session/RemoteReplies.h"

#include "model/RemoteName.h"
#include "remote/sftp/ProtocolError.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"

namespace remote {

void expectOk(const sftp::Reply& reply, const QString& action, const QString& path)
{
    // A reply that is not a status makes std::get throw std::bad_variant_access instead of
    // SftpStatusError.
    const auto& status = std::get<sftp::StatusReply>(reply.body);
    if (status.code != sftp::status::ok)
        throw SftpStatusError(action, path, status.code, status.message);
}

void statusFailure(const sftp::Reply& reply, const QString& action, const QString& path)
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

QString resolvedName(const sftp::Reply& reply, const QString& path)
{
    const auto* name = std::get_if<sftp::NameReply>(&reply.body);
    if (!name)
        statusFailure(reply, QStringLiteral("进入"), path);
    // Checked before front(), which needs a non-empty list; two or more names are rejected as
    // well.
    if (name->entries.size() != 1)
        throw sftp::ProtocolError(QStringLiteral("解析路径 %1 得到 %2 个结果")
                                      .arg(remoteName::display(path))
                                      .arg(name->entries.size()));
    return remoteName::fromBytes(name->entries.front().filename);
}

bool showsFolder(const sftp::Reply& reply)
{
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body);
    // Mode 040755 gives true and 0100644 false; a failed STAT has no attributes and gives false.
    return attrs &&
           (!attrs->attrs.permissions || (*attrs->attrs.permissions & sftp::typeMask) == sftp::typeDirectory);
}

bool takeAttributes(RemoteItem& item, const sftp::Reply& reply)
{
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body);
    if (!attrs)
        return false;
    item.isDir = showsFolder(reply);
    // A folder's size is set to 0 whatever the server reports, and so is that of a file reported
    // without one.
    item.size = item.isDir ? 0 : byteCount(attrs->attrs.size.value_or(0));
    if (attrs->attrs.mtime)
        item.modified = QDateTime::fromSecsSinceEpoch(qint64(*attrs->attrs.mtime), Qt::UTC);
    // For a link this is what it points to, which a mode change reaches:
    // its mode and owners. Names from the long name were the link's own.
    if (attrs->attrs.permissions)
        item.permissions = *attrs->attrs.permissions & 07777;
    // Must run before uid and gid are overwritten below. If the item had uid 1000 and the reply
    // says 0, the old owner name no longer fits and is cleared; with equal ids it is kept.
    if (attrs->attrs.uid != item.uid)
        item.owner.clear();
    if (attrs->attrs.gid != item.gid)
        item.group.clear();
    item.uid = attrs->attrs.uid;
    item.gid = attrs->attrs.gid;
    return true;
}

} // namespace remote
