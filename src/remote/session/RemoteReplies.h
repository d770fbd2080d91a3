#pragma once

#include "model/RemoteItem.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <QString>

// What the remote commands read from their replies, or the failure a reply
// carries, thrown with the action and the path it was about.
namespace remote {

// Throws SftpStatusError unless reply is an OK status.
void expectOk(const sftp::Reply& reply, const QString& action, const QString& path);
// Throws the failure a status reply carries.
[[noreturn]] void statusFailure(const sftp::Reply& reply, const QString& action, const QString& path);
// The handle an OPEN or OPENDIR was granted; throws the failure otherwise.
QByteArray expectHandle(const sftp::Reply& reply, const QString& action, const QString& path);
// The one name a REALPATH of path answers.
QString resolvedName(const sftp::Reply& reply, const QString& path);
// Whether a STAT reply shows a folder (attributes without a type count as one).
bool showsFolder(const sftp::Reply& reply);
// What a STAT reply says of item: folder or file, size and date, mode and
// owners; a reply without attributes changes nothing (false).
bool takeAttributes(RemoteItem& item, const sftp::Reply& reply);

} // namespace remote
