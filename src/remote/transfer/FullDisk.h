#pragma once

#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"

#include <QString>
#include <exception>

namespace remote {

// An upload's WRITE or CLOSE that the server failed with a bare "failure",
// told as the server's full disk (ServerDiskFull) where statvfs@openssh.com
// says that the file system holding path has less free than the upload had
// still to write: OpenSSH's server gives no other sign of a full disk.
// Every other failure is given back as it was. chosen: the file the user chose.
Task<std::exception_ptr> nameFullDisk(Connection& connection, QString path, QString chosen, qint64 needed,
                                      std::exception_ptr failure);

} // namespace remote
