#pragma once

#include <QtGlobal>

// Numbers of the SFTP protocol, version 3 (draft-ietf-secsh-filexfer-02),
// and the limits this client holds itself and its servers to.
namespace sftp {

constexpr quint32 protocolVersion = 3;

enum class PacketType : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

namespace status {
constexpr quint32 ok = 0;
constexpr quint32 eof = 1;
constexpr quint32 noSuchFile = 2;
constexpr quint32 permissionDenied = 3;
constexpr quint32 failure = 4;
constexpr quint32 badMessage = 5;
constexpr quint32 noConnection = 6;
constexpr quint32 connectionLost = 7;
constexpr quint32 opUnsupported = 8;
constexpr quint32 noSpaceOnFilesystem = 14; // of later versions; some servers send it to version 3 clients
} // namespace status

namespace openFlag {
constexpr quint32 read = 0x01;
constexpr quint32 write = 0x02;
constexpr quint32 create = 0x08;
constexpr quint32 truncate = 0x10;
} // namespace openFlag

namespace attrFlag {
constexpr quint32 size = 0x00000001;
constexpr quint32 uidGid = 0x00000002;
constexpr quint32 permissions = 0x00000004;
constexpr quint32 acModTime = 0x00000008;
constexpr quint32 extended = 0x80000000;
} // namespace attrFlag

// File type bits of the permissions field.
constexpr quint32 typeMask = 0xF000;
constexpr quint32 typeDirectory = 0x4000;
constexpr quint32 typeRegular = 0x8000;
constexpr quint32 typeLink = 0xA000;

// The largest packet (its length field) accepted from a server: OpenSSH's
// 256 KiB limit plus room for headers. Anything larger is a protocol error
// and is never allocated.
constexpr quint32 maxIncomingPacket = 256 * 1024 + 1024;

// Read and write request sizes: the server's limits when it states them,
// otherwise the size every server must accept; never above OpenSSH's cap.
constexpr quint32 defaultRequestSize = 32 * 1024;
constexpr quint32 maxRequestSize = 261120;

// Open handles when the server states no limit.
constexpr int defaultMaxHandles = 64;
// The most used where the server states a limit: enough small files at once
// to fill a link of a quarter second's round trip, few enough that the
// local descriptors of as many copies stay well under the usual 1,024.
constexpr int mostHandles = 256;

} // namespace sftp
