#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which OpenSSH client configuration files are read; an empty path stands
// for the usual one (~/.ssh/config, /etc/ssh/ssh_config).
struct SshConfigFiles {
    QString user;
    QString system;
};

// What the OpenSSH configuration says about one host, for the keywords
// Pelinor honours. Unset values are empty.
struct HostSettings {
    QString hostName;          // HostName, tokens expanded
    std::optional<int> port;   // Port
    QString user;              // User
    QStringList identityFiles; // IdentityFile, every one in order, ~ and tokens expanded
    bool identitiesOnly = false;
    QString proxyJump;                  // ProxyJump as written; "none" is reported as empty
    std::optional<bool> hashKnownHosts; // HashKnownHosts
    QString hostKeyAlias;               // HostKeyAlias as written
};

// Reads the settings for host as OpenSSH does: the user's file, then the
// system's, the first value of each keyword winning (IdentityFile adds up).
// Files that cannot be read are skipped.
HostSettings readHostSettings(const QString& host, const QString& remoteUser, const SshConfigFiles& files);

// One hop of a ProxyJump value: "[user@]host[:port]" or "ssh://[user@]host[:port]".
struct JumpTarget {
    QString user; // empty when not given
    QString host;
    int port = 22;
    bool portGiven = false;
};
// The single hop of value; nullopt when value names no host or several hops.
std::optional<JumpTarget> parseProxyJump(const QString& value);

// path with the home folder written as "~", for messages.
QString tildePath(const QString& path);
