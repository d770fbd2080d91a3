#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Encoding of SFTP requests, each one whole packet. Pure: no I/O, no state,
// usable from any thread.
namespace sftp::request {

QByteArray init();
QByteArray realpath(quint32 id, const QByteArray& path);
QByteArray stat(quint32 id, const QByteArray& path);
QByteArray lstat(quint32 id, const QByteArray& path);
QByteArray readlink(quint32 id, const QByteArray& path);
QByteArray opendir(quint32 id, const QByteArray& path);
QByteArray readdir(quint32 id, const QByteArray& handle);
// permissions, if given, are the mode of a file the OPEN creates.
QByteArray open(quint32 id, const QByteArray& path, quint32 flags,
                std::optional<quint32> permissions = std::nullopt);
QByteArray close(quint32 id, const QByteArray& handle);
QByteArray read(quint32 id, const QByteArray& handle, quint64 offset, quint32 length);
QByteArray mkdir(quint32 id, const QByteArray& path);
QByteArray remove(quint32 id, const QByteArray& path);
QByteArray rmdir(quint32 id, const QByteArray& path);
QByteArray rename(quint32 id, const QByteArray& from, const QByteArray& to);
// Sets the permission bits of path (a link: of what it points to) and
// nothing else.
QByteArray setPermissions(quint32 id, const QByteArray& path, quint32 permissions);
// The same for the file open as handle (FSETSTAT).
QByteArray setHandlePermissions(quint32 id, const QByteArray& handle, quint32 permissions);
QByteArray limits(quint32 id);
QByteArray posixRename(quint32 id, const QByteArray& from, const QByteArray& to);
// statvfs@openssh.com: the file system holding path.
QByteArray statvfs(quint32 id, const QByteArray& path);
// check-file-name: the hash of all of path, under the first of algorithms
// (comma-separated) that the server has.
QByteArray checkFileName(quint32 id, const QByteArray& path, QByteArrayView algorithms);

} // namespace sftp::request
