/*
 * Mounts and unmounts a tmpfs with the system's own commands and ties the mount's life to the
 * returned object.
 */
#include "TmpfsMount.h"

#include <QDir>
#include <QProcess>
#include <unistd.h>

TmpfsMount::~TmpfsMount()
{
    // Lazy (-l), so that a file still open there does not hold up the unmount.
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
}

std::unique_ptr<TmpfsMount> mountTmpfs(const QString& path, const QString& options)
{
    if (::geteuid() != 0)
        return nullptr;
    QDir().mkpath(path);
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                           QStringLiteral("tmpfs"), path}) != 0)
        return nullptr;
    auto mount = std::make_unique<TmpfsMount>();
    mount->path = path;
    return mount;
}
