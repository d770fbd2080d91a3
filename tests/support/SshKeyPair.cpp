/*
 * Calls ssh-keygen to create key pairs and to compute fingerprints, so tests compare against
 * OpenSSH's own results.
 */
#include "SshKeyPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

SshKeyPair SshKeyPair::make(const QString& path, const QString& passphrase, const QStringList& kind)
{
    QDir().mkpath(QFileInfo(path).path());
    QProcess keygen;
    // -N passes the passphrase as an argument, even an empty one, so ssh-keygen does not stop to
    // ask for it.
    keygen.start(QStringLiteral("ssh-keygen"),
                 QStringList{QStringLiteral("-q"), QStringLiteral("-N"), passphrase, QStringLiteral("-C"),
                             QStringLiteral("pelinor-login"), QStringLiteral("-f"), path} +
                     kind);
    keygen.waitForFinished(30000);
    QFile pub(path + QStringLiteral(".pub"));
    // qFatal ends the whole test program, so callers need not check the result.
    if (keygen.exitCode() != 0 || !pub.open(QIODevice::ReadOnly))
        qFatal("ssh-keygen failed for %s", qPrintable(path));
    return {path, QString::fromUtf8(pub.readAll()).trimmed()};
}

QString SshKeyPair::fingerprint() const
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-f"), path + QStringLiteral(".pub")});
    keygen.waitForFinished(30000);
    // Of "256 SHA256:abc comment (ED25519)", the second field is taken: "SHA256:abc".
    return QString::fromUtf8(keygen.readAllStandardOutput()).section(QLatin1Char(' '), 1, 1);
}
