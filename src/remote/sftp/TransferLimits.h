#pragma once

#include "remote/sftp/SftpProtocol.h"

// What this connection may ask of its server.
struct TransferLimits {
    quint32 readSize = sftp::defaultRequestSize;
    quint32 writeSize = sftp::defaultRequestSize;
    int maxHandles = sftp::defaultMaxHandles;
    // posix-rename@openssh.com: a rename that replaces an existing target.
    bool posixRename = false;
    // statvfs@openssh.com: the free space of the file system holding a path.
    bool statvfs = false;
    // A file open on several channels takes WRITEs at any offset on each.
    // Known of servers that state their limits (OpenSSH's sftp-server);
    // others (rclone's) may take a handle's WRITEs only in order.
    bool writesAnywhere = false;
};
