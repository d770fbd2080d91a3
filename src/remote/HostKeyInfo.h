#pragma once

#include <QString>

// What the user is shown when a server is met for the first time.
struct HostKeyInfo {
    QString host;
    qint64 port = 22;
    QString keyType;     // e.g. "ssh-ed25519"
    QString fingerprint; // "SHA256:..." as OpenSSH prints it
};
