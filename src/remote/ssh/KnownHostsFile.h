#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The lines of a known_hosts file that concern one host, read with
// OpenSSH's rules: fields split by any run of spaces or tabs, a trailing CR
// ignored, no limit on line length, comments and blank lines skipped, and a
// malformed line skipped on its own without spoiling the rest.

enum class KnownHostsMarker { None, CertAuthority, Revoked };

struct KnownHostsEntry {
    KnownHostsMarker marker = KnownHostsMarker::None;
    QByteArray keyType;   // the name on the line, e.g. "ssh-ed25519"
    QByteArray keyBase64; // the key blob, checked to be of that type
    QString path;
    int line = 0;
};

struct KnownHostsRead {
    QList<KnownHostsEntry> entries; // in file order
    bool hasHashedNames = false;    // some line, for any host, is hashed
    bool unreadable = false;        // exists but cannot be read
    QString error;                  // the system's reason when unreadable
};

// Reads path and keeps the entries whose host field matches name (as made
// by knownHostsName()). A missing file reads as empty.
KnownHostsRead readKnownHosts(const QString& path, const QByteArray& name);

// Parses file contents the same way (path only labels the entries).
KnownHostsRead parseKnownHosts(const QByteArray& contents, const QByteArray& name, const QString& path);
