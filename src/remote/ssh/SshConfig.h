#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What an OpenSSH client configuration says about HashKnownHosts for one
// host: the first value in a block that applies to it (top level, "Host"
// patterns matching the host, "Match all"), or nothing when the file does
// not say or cannot be read. Other keywords and Include are not followed.
std::optional<bool> hashKnownHostsSetting(const QString& configPath, const QString& host);

// Whether new known_hosts entries for host are to be hashed: the user's
// configuration decides first, then the system's; the default is no.
bool wantsHashedKnownHosts(const QString& userConfigPath, const QString& systemConfigPath,
                           const QString& host);
