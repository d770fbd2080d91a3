/*
 * Reduces a known_hosts file to the usable key entries filed under one host name. readKnownHosts()
 * loads the whole file and hands it to parseKnownHosts(), which cuts it into numbered lines for
 * parseLine() to take apart: marker, hosts, key type, key blob. The fields are views into the
 * loaded bytes and are copied only when an entry is kept. A bad line costs that line alone, while
 * a read error gives up the whole result.
 */
#include "remote/ssh/KnownHostsFile.h"

#include "remote/ssh/HostPattern.h"
#include "remote/ssh/SshKeyBlob.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView skipBlanks(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.sliced(i);
}

// The leading run up to the first space or tab.
QByteArrayView firstField(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && !isBlank(text[i]))
        ++i;
    return text.first(i);
}

// "@cert-authority" or "@revoked" and the blanks after it. Like OpenSSH, a
// marker ends at the first space, or failing that the first tab, and only
// one marker is allowed. False for a malformed marker.
bool takeMarker(QByteArrayView& text, KnownHostsMarker& marker)
{
    marker = KnownHostsMarker::None;
    while (text.startsWith('@')) {
        if (marker != KnownHostsMarker::None)
            return false;
        // The space is looked for first, so in "@revoked<tab>host ssh-rsa ..." the word runs on to
        // the end of "host", matches neither marker, and the line is dropped.
        qsizetype end = text.indexOf(' ');
        if (end < 0)
            end = text.indexOf('\t');
        if (end <= 1 || end >= 32)
            return false;
        const QByteArrayView word = text.first(end);
        if (word == "@cert-authority")
            marker = KnownHostsMarker::CertAuthority;
        else if (word == "@revoked")
            marker = KnownHostsMarker::Revoked;
        else
            return false;
        text = skipBlanks(text.sliced(end));
    }
    return true;
}

// Sets hashed for a field in hashed form whether or not it matches, so the caller learns of it
// from other hosts' lines too. A plain field must match positively: for
// "*.example.com,!a.example.com" the name a.example.com gives Negated, which counts as no match.
bool hostFieldMatches(QByteArrayView field, const QByteArray& name, bool& hashed, bool& malformed)
{
    switch (matchHashedHost(name, field)) {
    case HashedMatch::Match:
        hashed = true;
        return true;
    case HashedMatch::NoMatch:
        hashed = true;
        return false;
    case HashedMatch::Malformed:
        hashed = true;
        malformed = true;
        return false;
    case HashedMatch::NotHashed:
        break;
    }
    return matchPatternList(name, field) == PatternMatch::Positive;
}

void parseLine(QByteArrayView line, const QByteArray& name, int number, KnownHostsRead& result)
{
    // OpenSSH reads each line as a C string: it ends at a NUL byte.
    if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
        line.truncate(nul);
    if (line.endsWith('\r'))
        line.chop(1);
    QByteArrayView rest = skipBlanks(line);
    if (rest.isEmpty() || rest.startsWith('#'))
        return;
    KnownHostsEntry entry;
    if (!takeMarker(rest, entry.marker))
        return;
    const QByteArrayView hosts = firstField(rest);
    bool hashed = false;
    bool malformed = false;
    const bool matches = hostFieldMatches(hosts, name, hashed, malformed);
    // Noted before the match is tested, because hasHashedNames speaks for the whole file. A hashed
    // field that cannot be read does not count.
    if (hashed && !malformed)
        result.hasHashedNames = true;
    if (!matches)
        return;

    // Skipping by the length of each field just read leads to the next one. Text after the blob is
    // ignored.
    rest = skipBlanks(rest.sliced(hosts.size()));
    const QByteArrayView type = firstField(rest);
    rest = skipBlanks(rest.sliced(type.size()));
    const QByteArrayView blob = firstField(rest);
    if (type.isEmpty() || type.startsWith('#') || !isUsableKey(type, blob))
        return; // cut short, an unknown type or a corrupt key: this line alone is ignored
    // Copies are needed here: the views point into the file contents, which the entries outlive.
    entry.keyType = type.toByteArray();
    entry.keyBase64 = blob.toByteArray();
    entry.line = number;
    result.entries.append(entry);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

KnownHostsRead parseKnownHosts(const QByteArray& contents, const QByteArray& name, const QString& path)
{
    KnownHostsRead result;
    int number = 0;
    qsizetype start = 0;
    // For "a\nb" the first line ends at 1 and the second, having no newline, at the size 3. A
    // final newline starts no extra line. Blank and comment lines are counted as well, so
    // entry.line is the line's real place in the file.
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        parseLine(QByteArrayView(contents).sliced(start, end - start), name, ++number, result);
        start = end + 1;
    }
    for (KnownHostsEntry& entry : result.entries)
        entry.path = path;
    return result;
}

KnownHostsRead readKnownHosts(const QString& path, const QByteArray& name)
{
    KnownHostsRead failed;
    failed.unreadable = true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary empty result; other failures to open are reported as
        // unreadable.
        if (errno == ENOENT)
            return {};
        failed.error = systemError(errno);
        return failed;
    }
    QByteArray contents;
    struct stat info {};
    // open() succeeds on a folder when only reading, so that case is caught here and given the
    // reason EISDIR. If fstat() itself fails, the zeroed info is no folder and errno is used.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        failed.error = systemError(S_ISDIR(info.st_mode) ? EISDIR : errno);
        ::close(fd);
        return failed;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // What was read so far is thrown away: lines after the error, perhaps a @revoked one,
            // would otherwise pass for absent.
            failed.error = systemError(errno);
            ::close(fd);
            return failed;
        }
        contents.append(buffer, n);
    }
    ::close(fd);
    return parseKnownHosts(contents, name, path);
}
