#pragma once

#include <QString>
#include <functional>

// What the user is shown when a server is met for the first time.
struct HostKeyInfo {
    QString host;
    qint64 port = 22;
    QString keyType;     // e.g. "ssh-ed25519"
    QString fingerprint; // "SHA256:..." as OpenSSH prints it
};

// Asked, from the connecting thread, whether to trust a host key met for the
// first time. It may block until the user has answered.
using HostKeyQuestion = std::function<bool(const HostKeyInfo&)>;
