#pragma once

#include "model/RemoteItem.h"
#include "remote/sftp/SftpCodec.h"

#include <QList>
#include <vector>

// Appends the entries of one READDIR reply to items as RemoteItems: "." and
// ".." dropped, folders recognised by their type bits (or, without them, by
// a long name starting with "d"). Only what a row shows is kept.
void appendRemoteItems(QList<RemoteItem>& items, const QString& folder,
                       const std::vector<sftp::NameEntry>& entries);
// The entries of a whole listing as RemoteItems, sorted like the local side.
QList<RemoteItem> remoteItems(const QString& folder, const std::vector<sftp::NameEntry>& entries);

// A server size as a byte count; sizes beyond the signed range saturate.
qint64 byteCount(quint64 size);
