#pragma once

#include "model/RemoteItem.h"
#include "remote/sftp/SftpReplies.h"

#include <QList>
#include <vector>

// What a listed entry is: by its type bits, or, where the server sends none,
// by its long name's first letter as ls writes it ('d', '-', 'l'; no long
// name counts as a file). A symbolic link is a link, whatever it points to.
enum class EntryType { file, folder, link, other };
EntryType entryType(const sftp::NameEntry& entry);

// Appends the entries of one READDIR reply to items as RemoteItems: "." and
// ".." dropped, folders and links recognised by their type bits (or, without
// them, by a long name starting with "d" or "l"). Only what a row shows is
// kept; a link is what it points to once followLinks has looked.
void appendRemoteItems(QList<RemoteItem>& items, const QString& folder,
                       const std::vector<sftp::NameEntry>& entries);
// The entries of a whole listing as RemoteItems, sorted like the local side.
QList<RemoteItem> remoteItems(const QString& folder, const std::vector<sftp::NameEntry>& entries);

// A server size as a byte count; sizes beyond the signed range saturate.
qint64 byteCount(quint64 size);
