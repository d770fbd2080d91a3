#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Host names as OpenSSH matches them in known_hosts and ssh_config.

// The name a host is filed under: lower case, and "[host]:port" for any
// port other than 22.
QByteArray knownHostsName(const QString& host, qint64 port);

// One pattern with '*' (any run) and '?' (any one byte); byte-wise and
// case-sensitive, as both sides are lower case by then.
bool matchPattern(QByteArrayView name, QByteArrayView pattern);

enum class PatternMatch { None, Positive, Negated };

// A list of patterns separated by `separator` (',' in known_hosts, ' ' in
// ssh_config "Host" lines); a pattern starting with '!' excludes. Any
// excluding match wins over every other pattern.
PatternMatch matchPatternList(QByteArrayView name, QByteArrayView patterns, char separator = ',');

// "|1|salt|hmac": HMAC-SHA1 of the name keyed with the salt, both in base64.
QByteArray hashedHostName(QByteArrayView name, const QByteArray& salt);

enum class HashedMatch { NotHashed, Match, NoMatch, Malformed };

// Compares name with a hashed host field; fields not starting with '|' are
// NotHashed, hashed fields OpenSSH cannot read are Malformed.
HashedMatch matchHashedHost(QByteArrayView name, QByteArrayView field);
