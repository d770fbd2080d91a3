#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// OpenSSH's own tools as the reference for host-key decisions.

// True where /usr/bin/ssh is installed.
bool openSshInstalled();

// A new key pair made by ssh-keygen at path (and path.pub); returns the
// public key as "type base64", empty on failure.
QByteArray makeSshKeyPair(const QString& path, const QString& type);

// Hashes every host name in a known_hosts file with `ssh-keygen -H`.
bool hashKnownHostsNames(const QString& path);

// What OpenSSH's client decides about host@port under strict checking with
// knownHosts as its only file: "known" (it went on to log in, which batch
// mode then refuses), "changed", "revoked", or "refused" (nothing on
// record, or nothing it could read). Runs as account uid when it is not 0.
// options are more "-o" settings, given first and so winning over the
// usual ones (as "GlobalKnownHostsFile=…" over the usual /dev/null).
QString openSshHostKeyDecision(const QString& knownHosts, const QString& host, quint16 port,
                               const QString& user, uid_t uid = 0, const QStringList& options = {});

// True when something accepts TCP connections at address (IPv4 or IPv6
// literal) and port.
bool acceptsConnections(const QString& address, quint16 port);
