#pragma once

#include "remote/HostKeyInfo.h"

#include <QString>
#include <atomic>

struct ssh_session_struct;

// Trust in server host keys, kept in an OpenSSH known_hosts file so that
// hosts trusted with OpenSSH are trusted here and the other way round.
struct HostKeyPolicy {
    bool allowInsecure = false; // accept any key, record nothing
    QString knownHostsPath;     // the file libssh was pointed at
    HostKeyQuestion question;   // asked about a key met for the first time
};

// ~/.ssh/known_hosts of the current user.
QString defaultKnownHostsPath();

// Checks the key of a session that has finished key exchange and is not yet
// authenticated. A recorded matching key passes; an unknown one is put to the
// question and recorded when trusted; a key that differs from the recorded
// one is refused without a question. Throws APIFailure when not trusted.
void verifyHostKey(ssh_session_struct* session, const QString& host, qint64 port,
                   const HostKeyPolicy& policy);
