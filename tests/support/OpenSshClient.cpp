/*
 * Runs ssh-keygen and ssh as child processes and turns their exit codes, files and error text into
 * plain results. Nothing is kept between calls: a test can make a key, hash the names in a
 * known_hosts file and then ask ssh what it decides about a server. That decision is read from
 * ssh's messages, so it depends on their wording.
 */
#include "OpenSshClient.h"

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString sshProgram = QStringLiteral("/usr/bin/ssh");

bool runKeygen(const QStringList& arguments)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), arguments);
    // A program that could not be started fails here too, since waitForFinished() is then false.
    return keygen.waitForFinished(30000) && keygen.exitStatus() == QProcess::NormalExit &&
           keygen.exitCode() == 0;
}

} // namespace

bool openSshInstalled()
{
    return QFile::exists(sshProgram);
}

QByteArray makeSshKeyPair(const QString& path, const QString& type)
{
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer, so old files go
    // first.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    if (!runKeygen({QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                    QStringLiteral("-f"), path}))
        return {};
    QFile file(path + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The line reads "type base64 comment"; the comment is dropped.
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? fields[0] + ' ' + fields[1] : QByteArray();
}

bool hashKnownHostsNames(const QString& path)
{
    return runKeygen({QStringLiteral("-H"), QStringLiteral("-f"), path});
}

QString openSshHostKeyDecision(const QString& knownHosts, const QString& host, quint16 port,
                               const QString& user, uid_t uid, const QStringList& options)
{
    QProcess ssh;
    if (uid != 0)
        ssh.setChildProcessModifier([uid] {
            // The group comes first, because setgid() is no longer permitted once setuid() has
            // given up root. The uid serves as the group id as well. This runs in the child before
            // ssh is executed, so a failure leaves through _exit() and not through the parent's
            // exit handlers.
            if (::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
    // With no prompts and no public keys ssh has nothing to log in with, so an accepted host key
    // shows as "Permission denied".
    const QStringList usual = {QStringLiteral("BatchMode=yes"),
                               QStringLiteral("StrictHostKeyChecking=yes"),
                               QStringLiteral("UserKnownHostsFile=") + knownHosts,
                               QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                               QStringLiteral("PubkeyAuthentication=no"),
                               QStringLiteral("ConnectTimeout=30")};
    // Keeps the configuration files of the machine and the account out of the decision.
    QStringList arguments = {QStringLiteral("-F"), QStringLiteral("/dev/null")};
    for (const QString& option : options + usual)
        arguments << QStringLiteral("-o") << option;
    arguments << QStringLiteral("-p") << QString::number(port) << user + QLatin1Char('@') + host
              << QStringLiteral("true");
    ssh.start(sshProgram, arguments);
    if (!ssh.waitForFinished(60000)) {
        ssh.kill();
        // Reaps the killed process, so that ssh is not still running when it is destroyed.
        ssh.waitForFinished();
        return QStringLiteral("<time-out>");
    }
    const QString err = QString::fromUtf8(ssh.readAllStandardError());
    // The order matters: ssh also ends with "Host key verification failed" after a changed or
    // revoked key, so that general message is looked for last.
    if (err.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED")))
        return QStringLiteral("changed");
    if (err.contains(QStringLiteral("revoked"), Qt::CaseInsensitive))
        return QStringLiteral("revoked");
    if (err.contains(QStringLiteral("Permission denied")))
        return QStringLiteral("known");
    if (err.contains(QStringLiteral("Host key verification failed")))
        return QStringLiteral("refused");
    return QStringLiteral("other: ") + err;
}

bool acceptsConnections(const QString& address, quint16 port)
{
    const QByteArray text = address.toLatin1();
    sockaddr_storage target{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    // inet_pton() takes address literals only, so a host name ends in false without any lookup.
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return false;
    }
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}
