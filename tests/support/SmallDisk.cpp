/*
 * Mounts a tmpfs of limited size in the constructor and remembers whether that worked, so that the
 * destructor unmounts only its own mount.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

SmallDisk::SmallDisk(const QString& path, const QString& size) : m_path(path)
{
    QDir().mkpath(m_path);
    // Without root, mount is not even tried.
    m_mounted = ::geteuid() == 0 &&
                QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=") + size + QStringLiteral(",mode=0777"),
                                   QStringLiteral("tmpfs"), m_path}) == 0;
}

SmallDisk::~SmallDisk()
{
    // The lazy option detaches the mount even while files on it are open.
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
}
