/*
 * Builds the bytes of each request, ready to send. Every function but init() writes the caller's
 * request id first, which the reply repeats, and then the fields in the order the protocol fixes.
 * Nothing here sends or keeps state; matching replies to ids is left to the caller.
 */
#include "remote/sftp/SftpRequests.h"

#include "remote/sftp/PacketBuilder.h"

namespace sftp::request {

namespace {
// Also serves requests that name a handle, since a handle is encoded as a string just like a path.
// The size covers 4 bytes of length, 1 of type, 4 of id and 4 of string length, 13 in all, plus
// the string.
QByteArray withPath(PacketType type, quint32 id, const QByteArray& path)
{
    return PacketBuilder(type, 16 + path.size()).u32(id).string(path).finish();
}

// A SETSTAT or FSETSTAT of target (a path or a handle) that sets only its permission bits.
QByteArray permissionsOnly(PacketType type, quint32 id, const QByteArray& target, quint32 permissions)
{
    return PacketBuilder(type, 24 + target.size())
        .u32(id)
        .string(target)
        .u32(attrFlag::permissions)
        .u32(permissions)
        .finish();
}
} // namespace

// Carries the version where other requests have their id; decodeVersion() reads the answer.
QByteArray init()
{
    return PacketBuilder(PacketType::Init).u32(protocolVersion).finish();
}

QByteArray realpath(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Realpath, id, path);
}
QByteArray stat(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Stat, id, path);
}
// Unlike stat(), describes a symbolic link itself, not its target.
QByteArray lstat(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Lstat, id, path);
}

QByteArray readlink(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Readlink, id, path);
}
QByteArray opendir(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Opendir, id, path);
}
// One reply may hold only part of the folder: the request is repeated on the same handle until the
// server answers with status eof.
QByteArray readdir(quint32 id, const QByteArray& handle)
{
    return withPath(PacketType::Readdir, id, handle);
}
QByteArray close(quint32 id, const QByteArray& handle)
{
    return withPath(PacketType::Close, id, handle);
}
QByteArray remove(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Remove, id, path);
}
QByteArray rmdir(quint32 id, const QByteArray& path)
{
    return withPath(PacketType::Rmdir, id, path);
}

QByteArray open(quint32 id, const QByteArray& path, quint32 flags, std::optional<quint32> permissions)
{
    PacketBuilder builder(PacketType::Open, 28 + path.size());
    builder.u32(id).string(path).u32(flags);
    // The flag word announces the value and must precede it. An optional of 0 is still sent as
    // permissions 0; only an empty one leaves the choice to the server.
    if (permissions)
        builder.u32(attrFlag::permissions).u32(*permissions);
    else
        builder.emptyAttrs();
    return builder.finish();
}

// The server may return fewer bytes than length, so the next offset has to follow from what
// arrived.
QByteArray read(quint32 id, const QByteArray& handle, quint64 offset, quint32 length)
{
    return PacketBuilder(PacketType::Read, 32 + handle.size())
        .u32(id)
        .string(handle)
        .u64(offset)
        .u32(length)
        .finish();
}

QByteArray mkdir(quint32 id, const QByteArray& path)
{
    return PacketBuilder(PacketType::Mkdir, 20 + path.size()).u32(id).string(path).emptyAttrs().finish();
}

QByteArray rename(quint32 id, const QByteArray& from, const QByteArray& to)
{
    return PacketBuilder(PacketType::Rename, 24 + from.size() + to.size())
        .u32(id)
        .string(from)
        .string(to)
        .finish();
}

QByteArray setPermissions(quint32 id, const QByteArray& path, quint32 permissions)
{
    return permissionsOnly(PacketType::Setstat, id, path, permissions);
}

// Names the open file by its handle, so no path is looked up again.
QByteArray setHandlePermissions(quint32 id, const QByteArray& handle, quint32 permissions)
{
    return permissionsOnly(PacketType::Fsetstat, id, handle, permissions);
}

// For servers that announce the extension; decodeLimits() reads the payload of the reply.
QByteArray limits(quint32 id)
{
    return PacketBuilder(PacketType::Extended).u32(id).string("limits@openssh.com").finish();
}

// Replaces an existing target, which a plain rename() need not do. SftpHandshake::first() notes in
// posixRename whether the server offers it.
QByteArray posixRename(quint32 id, const QByteArray& from, const QByteArray& to)
{
    return PacketBuilder(PacketType::Extended, 48 + from.size() + to.size())
        .u32(id)
        .string("posix-rename@openssh.com")
        .string(from)
        .string(to)
        .finish();
}

// decodeFreeSpace() reads the payload of the reply.
QByteArray statvfs(quint32 id, const QByteArray& path)
{
    return PacketBuilder(PacketType::Extended, 40 + path.size())
        .u32(id)
        .string("statvfs@openssh.com")
        .string(path)
        .finish();
}

// algorithms is a comma-separated list from which the server picks one. decodeFileHash() takes all
// bytes after the algorithm's name as a single hash, so the block size below has to stay 0.
QByteArray checkFileName(quint32 id, const QByteArray& path, QByteArrayView algorithms)
{
    return PacketBuilder(PacketType::Extended, 64 + path.size() + algorithms.size())
        .u32(id)
        .string("check-file-name")
        .string(path)
        .string(algorithms)
        .u64(0) // from the start
        .u64(0) // to the end
        .u32(0) // one hash of the whole range
        .finish();
}

} // namespace sftp::request
