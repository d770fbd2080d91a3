/*
 * Starts the system's sshd with a configuration written for one run and offers the test account a
 * temporary folder under /tmp. start() checks its needs, makes folder, key and configuration, then
 * waits for the server's listening message; an empty return means it is up. The remote folder is
 * made inside start(), so the functions that name or fill it must come after. The destructor ends
 * the server before the members, and with them both folders, go.
 */
#pragma once

#include "LoopbackSocket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <unistd.h>

// A real OpenSSH sshd on loopback for the test account (PELINOR_TEST_USER /
// PELINOR_TEST_PASSWORD), with password login and the internal SFTP server,
// and a remote folder that the account may read and write.
class SshdFixture {
public:
    // Starts the server; on failure says why (a test then skips).
    QString start()
    {
        m_user = qEnvironmentVariable("PELINOR_TEST_USER");
        m_password = qEnvironmentVariable("PELINOR_TEST_PASSWORD");
        if (m_user.isEmpty() || m_password.isEmpty())
            return QStringLiteral("PELINOR_TEST_USER / PELINOR_TEST_PASSWORD are not set");
        // Without root, sshd can neither check another account's password nor switch to that
        // account.
        if (::geteuid() != 0)
            return QStringLiteral("sshd needs root");
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            return QStringLiteral("no /usr/sbin/sshd");
        // Where sshd uses this as its privilege separation folder, it refuses to start while the
        // folder is missing.
        QDir().mkpath(QStringLiteral("/run/sshd"));

        m_remote = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/pelinor-remote-XXXXXX"));
        // QTemporaryDir opens its folder to the owner alone, here root, so the test account could
        // not enter it.
        openUp(m_remote->path(), true);
        const QString key = m_config.filePath(QStringLiteral("host_ed25519"));
        if (QProcess::execute(QStringLiteral("ssh-keygen"),
                              {QStringLiteral("-q"), QStringLiteral("-N"), QString(), QStringLiteral("-t"),
                               QStringLiteral("ed25519"), QStringLiteral("-f"), key})
            != 0)
            return QStringLiteral("ssh-keygen failed");
        m_port = LoopbackSocket(false).port(); // free again once the probe closes
        const QString config = m_config.filePath(QStringLiteral("sshd_config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the sshd config");
        // The values go in with one arg() call, so a percent sign inside one of them is not taken
        // for a marker.
        file.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2\nPidFile %3\n"
                                  "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                  "AllowUsers %4\nSubsystem sftp internal-sftp\n")
                       .arg(QString::number(m_port), key, m_config.filePath(QStringLiteral("sshd.pid")), m_user)
                       .toUtf8());
        // Closing writes the buffered text out before sshd reads the file.
        file.close();

        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        // -D keeps sshd in the foreground, so m_sshd is the server itself and terminate() reaches
        // it; -e sends its log to standard error, which the merged channel brings to the loop
        // below.
        m_sshd.start(QStringLiteral("/usr/sbin/sshd"),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        QByteArray said;
        // The 10 seconds count from the last output, not for the whole start. An exit ends the
        // loop too, and what sshd said becomes part of the reason.
        while (!said.contains("Server listening") && m_sshd.waitForReadyRead(10000))
            said += m_sshd.readAll();
        if (!said.contains("Server listening"))
            return QStringLiteral("sshd did not start: ") + QString::fromUtf8(said);
        return {};
    }

    ~SshdFixture()
    {
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.terminate();
            m_sshd.waitForFinished(10000);
        }
    }

    quint16 port() const { return m_port; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    QString remotePath() const { return m_remote->path(); }

    // A file in the remote folder, readable and writable by the account.
    void putFile(const QString& name, const QByteArray& content) const
    {
        QFile file(m_remote->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        file.close();
        openUp(file.fileName(), false);
    }
    // A folder in the remote folder that the account may use.
    void putFolder(const QString& name) const
    {
        QDir(m_remote->path()).mkdir(name);
        openUp(m_remote->filePath(name), true);
    }
    QString remoteFile(const QString& name) const { return m_remote->filePath(name); }

private:
    // Gives files mode 0666 and folders 0777. Set explicitly, these bits are not cut by the umask,
    // and a folder needs the execute bits to be entered.
    static void openUp(const QString& path, bool folder)
    {
        QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                       | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (folder)
            all |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QFile::setPermissions(path, all);
    }

    // Holds the host key and is not opened up like m_remote: sshd rejects a private key that
    // others can read.
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_remote;
    QProcess m_sshd;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
};
