#pragma once

#include "model/APIFailure.h"
#include "remote/ConnectionNotes.h"
#include "remote/HostKeyInfo.h"
#include "remote/HostKeyRefused.h"
#include "remote/ssh/SshKeyBlob.h"

#include <QByteArray>
#include <QString>

struct ssh_session_struct;

// Trust in server host keys, kept in OpenSSH known_hosts files and decided
// the way OpenSSH decides, so that hosts trusted with OpenSSH are trusted
// here and the other way round.
struct HostKeyPolicy {
    bool allowInsecure = false; // accept any key, record nothing
    QString knownHostsPath;     // the user's file: read, and written on first trust
    // Read only; like OpenSSH, an unreadable one counts as absent.
    QString systemKnownHostsPath = QStringLiteral("/etc/ssh/ssh_known_hosts");
    // HostKeyAlias: the name the host's keys are looked up and recorded
    // under instead of its own (with no port added); empty: none.
    QString hostKeyAlias;
    QString userConfigPath; // ssh_config asked about HashKnownHosts; empty: ~/.ssh/config
    QString systemConfigPath = QStringLiteral("/etc/ssh/ssh_config");
    HostKeyQuestion question; // asked about a key met for the first time
    ConnectionNotes notes;    // told the verdict on a key that passes
};

// ~/.ssh/known_hosts of the current user.
QString defaultKnownHostsPath();

struct HostKeyCheck {
    HostKeyVerdict verdict = HostKeyVerdict::Unknown;
    QString message; // what the user is told when the connection stops
};

// Decides about the key a server presented, from the policy's files.
HostKeyCheck checkHostKey(const PublicKeyText& serverKey, const QString& host, qint64 port,
                          const HostKeyPolicy& policy);

// The host-key algorithms of `algorithms` (comma-separated, in preference
// order) reordered as OpenSSH orders them: those whose key type is already
// recorded for the host first, the rest after, each group in its order.
QByteArray orderHostKeyAlgorithms(const QByteArray& algorithms, const QString& host, qint64 port,
                                  const HostKeyPolicy& policy);

// Gives the session the host-key algorithms Pelinor offers, in
// orderHostKeyAlgorithms' order for the host, and no known_hosts files of
// libssh's own (so that libssh does not reorder them from its own reading
// of the files). False when libssh refuses them.
bool offerHostKeyAlgorithms(ssh_session_struct* session, const QString& host, qint64 port,
                            const HostKeyPolicy& policy);

// The key the server of a session that has finished key exchange presented.
// Throws APIFailure when it cannot be had.
PublicKeyText serverKey(ssh_session_struct* session, const QString& host, qint64 port);

// Checks the key of a session that has finished key exchange and is not yet
// authenticated. A recorded matching key passes; an unknown one is put to the
// question and recorded when trusted; a changed, revoked or unreadable one is
// refused without a question; with allowInsecure any key passes unchecked.
// A key that passes is told to the policy's notes with the verdict. A trusted key that cannot be recorded
// still passes, as with OpenSSH: the returned warning says so (empty when there is nothing to tell). Throws
// HostKeyRefused, or APIFailure when the key cannot be had.
[[nodiscard]] QString verifyHostKey(ssh_session_struct* session, const QString& host, qint64 port,
                                    const HostKeyPolicy& policy);
