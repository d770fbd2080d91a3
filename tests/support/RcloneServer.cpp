/*
 * Runs rclone as a child process that serves a temporary folder on a free loopback port. launch()
 * returns an empty string once rclone reports that it listens, or else a reason why it cannot run.
 * localPath() maps remote paths into the served folder, so a test can prepare and inspect files
 * without SFTP.
 */
#include "RcloneServer.h"

#include "LoopbackConnections.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

RcloneServer::RcloneServer() = default;

RcloneServer::~RcloneServer()
{
    // Stopped here because m_root is destroyed before the base class destructor runs.
    stop();
}

QString RcloneServer::localPath(const QString& remotePath) const
{
    // Both "/a" and "a" map to "a" directly below the root.
    return m_root.path() +
           (remotePath.startsWith(QLatin1Char('/')) ? remotePath : QLatin1Char('/') + remotePath);
}

QString RcloneServer::launch()
{
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty())
        return QStringLiteral("rclone is not installed (Debian: rclone)");
    // Its cache and config stay in the server's own folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir().filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir().filePath(QStringLiteral("config")));
    process()->setProcessEnvironment(environment);
    // Chosen before the start because the number goes on rclone's command line.
    setPort(freeLoopbackPort());
    process()->start(rclone, {QStringLiteral("serve"), QStringLiteral("sftp"), m_root.path(),
                              QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(port()),
                              QStringLiteral("--user"), user(), QStringLiteral("--pass"), password(),
                              QStringLiteral("--key"), hostKeyPath(), QStringLiteral("--dir-cache-time"),
                              QStringLiteral("0s"), QStringLiteral("--config"),
                              dir().filePath(QStringLiteral("rclone.conf"))});
    if (!waitForOutput(QStringLiteral("SFTP server listening on"), 30000))
        return QStringLiteral("rclone did not start: ") + output();
    return QString();
}
