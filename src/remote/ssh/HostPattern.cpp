/*
 * Matches host names against glob patterns, pattern lists and the salted hashes of known_hosts.
 * Patterns in a list are lowered before the comparison but the name is not, so callers pass a
 * lower-case name, as knownHostsName() returns. A hashed field is checked by hashing the name
 * again with the field's own salt and comparing the text.
 */
#include "remote/ssh/HostPattern.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

constexpr QByteArrayView hashMagic = "|1|";
constexpr qsizetype saltLength = 20; // the length of a SHA-1 digest

} // namespace

// Port 2222 turns "Example.org" into "[example.org]:2222"; port 22, or 0 for none given, leaves
// "example.org".
QByteArray knownHostsName(const QString& host, qint64 port)
{
    QByteArray name = host.toLower().toUtf8();
    if (port == 22 || port == 0)
        return name;
    return '[' + name + "]:" + QByteArray::number(port);
}

bool matchPattern(QByteArrayView name, QByteArrayView pattern)
{
    // Iterative glob with one backtracking point, equivalent to OpenSSH's
    // recursive match_pattern but without its exponential worst case.
    qsizetype n = 0;
    qsizetype p = 0;
    // Where to resume after a mismatch: just past the latest star, which then takes one more byte
    // of the name. For "abcb" and "a*b" the star first takes nothing and the pattern ends at the
    // first b; it then grows to "bc", and the last b matches.
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

PatternMatch matchPatternList(QByteArrayView name, QByteArrayView patterns, char separator)
{
    bool positive = false;
    qsizetype start = 0;
    while (start < patterns.size()) {
        qsizetype end = patterns.indexOf(separator, start);
        if (end < 0)
            end = patterns.size();
        QByteArrayView pattern = patterns.sliced(start, end - start);
        start = end + 1;
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern = pattern.sliced(1);
        // OpenSSH gives up on sub-patterns of 1023 bytes or more.
        if (pattern.size() >= 1023)
            return PatternMatch::None;
        // Runs of spaces produce empty items, which are skipped; with another separator an empty
        // item is compared and matches only an empty name.
        if (separator == ' ' && pattern.isEmpty())
            continue;
        if (matchPattern(name, pattern.toByteArray().toLower())) {
            // A negated match decides at once, even after a positive one: "*.org,!bad.org" gives
            // Negated for "bad.org".
            if (negated)
                return PatternMatch::Negated;
            positive = true;
        }
    }
    return positive ? PatternMatch::Positive : PatternMatch::None;
}

QByteArray hashedHostName(QByteArrayView name, const QByteArray& salt)
{
    const QByteArray digest =
        QMessageAuthenticationCode::hash(name.toByteArray(), salt, QCryptographicHash::Sha1);
    return hashMagic.toByteArray() + salt.toBase64() + '|' + digest.toBase64();
}

HashedMatch matchHashedHost(QByteArrayView name, QByteArrayView field)
{
    if (!field.startsWith('|'))
        return HashedMatch::NotHashed;
    if (!field.startsWith(hashMagic))
        return HashedMatch::Malformed;
    const QByteArrayView rest = field.sliced(hashMagic.size());
    const qsizetype bar = rest.indexOf('|');
    // A bar at position 0 would mean an empty salt.
    if (bar <= 0 || bar > 1024)
        return HashedMatch::Malformed;
    // Strict decoding makes a stray character an error instead of skipping it.
    const auto salt = QByteArray::fromBase64Encoding(rest.first(bar).toByteArray(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.size() != saltLength)
        return HashedMatch::Malformed;
    // The whole field is compared, so extra text after the digest gives NoMatch.
    return hashedHostName(name, salt.decoded) == field ? HashedMatch::Match : HashedMatch::NoMatch;
}
