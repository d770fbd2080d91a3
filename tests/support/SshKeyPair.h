#pragma once

#include <QString>
#include <QStringList>

// A key pair made by ssh-keygen for a test.
struct SshKeyPair {
    QString path;       // the private key file; the public one is path + ".pub"
    QString publicLine; // "ssh-ed25519 AAAA… comment"

    // Makes the pair at path (folders included); kind chooses the type and
    // file format. A test cannot go on when ssh-keygen fails.
    static SshKeyPair make(const QString& path, const QString& passphrase = QString(),
                           const QStringList& kind = {QStringLiteral("-t"), QStringLiteral("ed25519")});

    // "SHA256:…" as ssh-keygen -l and sshd print it.
    QString fingerprint() const;
};
