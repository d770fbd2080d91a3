#pragma once

#include "model/RemoteItem.h"
#include "remote/sftp/SftpCodec.h"

#include <QList>
#include <vector>

// Turns the entries of a folder listing into RemoteItems in display order:
// "." and ".." dropped, folders recognised by their type bits (or, without
// them, by a long name starting with "d"), then sorted like the local side.
QList<RemoteItem> remoteItems(const QString& folder, const std::vector<sftp::NameEntry>& entries);

// A server size as a byte count; sizes beyond the signed range saturate.
qint64 byteCount(quint64 size);
