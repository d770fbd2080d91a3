/*
 * Settings for one host are gathered by a single Reader that walks the user's file and then the
 * system's, and the first value stored for a keyword stays, so the order of the reads is the
 * precedence. Host and Match lines switch the lines below them on or off, and Include reads other
 * files on the spot into the same settings. Key paths are expanded only at the end, when the final
 * host name is known. parseProxyJump and tildePath are separate helpers that work on one string
 * and touch no file.
 */
#include "remote/ssh/SshConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace {

// Depths 0 to 8 are read, so a file that includes itself ends after nine nested reads.
constexpr int maxIncludeDepth = 8;

// The account of the real user id comes first; USER counts only when that id has no passwd entry.
QString localUser()
{
    if (const passwd* account = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
}

// Words of a configuration value; double quotes group words with spaces.
QStringList words(const QString& text)
{
    // Quotes may open or close inside a word: a "b c"d gives the two words a and b cd. An unclosed
    // quote runs to the end of the text.
    QStringList result;
    QString current;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Set here too, so that "" yields an empty word instead of nothing.
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord)
                result << current;
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        result << current;
    return result;
}

// OpenSSH's wildcards: * any run, ? one character; case does not matter.
bool wildcardMatch(const QString& pattern, const QString& host)
{
    const QString expression = QRegularExpression::wildcardToRegularExpression(
        pattern, QRegularExpression::UnanchoredWildcardConversion);
    // The anchors make the pattern cover the whole name; without them "web" would also match
    // "web1".
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption)
        .match(host)
        .hasMatch();
}

// A pattern list matches when some pattern does and no negated one does.
bool patternListMatches(const QStringList& patterns, const QString& host)
{
    // A negated match ends the search at once, whatever matched before: for db.lan, "*.lan
    // !db.lan" sets matched and then returns false. A list of negated patterns alone matches no
    // host.
    bool matched = false;
    for (const QString& pattern : patterns) {
        // Host gives its patterns as separate words, Match host as one word with commas; splitting
        // here serves both.
        for (const QString& part : pattern.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (part.startsWith(QLatin1Char('!'))) {
                if (wildcardMatch(part.mid(1), host))
                    return false;
            } else if (wildcardMatch(part, host)) {
                matched = true;
            }
        }
    }
    return matched;
}

// "Match all" and "Match host LIST" are understood; other criteria
// (exec, user, …) are taken as not matching.
bool matchLineMatches(const QStringList& arguments, const QString& host)
{
    // "all" counts only when it stands alone; with further criteria the line falls through to
    // false and its block is skipped.
    if (arguments.size() == 1 && arguments.first().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
        return true;
    if (arguments.size() == 2 && arguments.first().compare(QLatin1String("host"), Qt::CaseInsensitive) == 0)
        return patternListMatches({arguments.at(1)}, host);
    return false;
}

// Holds what has been found so far across several read() calls. Call settings() after the last of
// them.
class Reader {
public:
    Reader(QString host, QString remoteUser) : m_host(std::move(host)), m_remoteUser(std::move(remoteUser)) {}

    void read(const QString& path, const QString& includeBase, int depth)
    {
        QFile file(path);
        // A file that is missing or nested too deep changes nothing, so callers need no check.
        if (depth > maxIncludeDepth || !file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        // This is local to each call: a Host line in an included file does not change which lines
        // of the including file apply afterwards.
        bool active = true; // lines before the first Host apply to every host
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // The keyword ends at a space or "=", so "Port 2222", "Port=2222" and "Port = 2222"
            // read alike. In the last, end is 4, rest becomes "= 2222", and dropping the sign and
            // trimming leaves "2222".
            const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[\\s=]")));
            const QString keyword = (end < 0 ? line : line.left(end)).toLower();
            QString rest = end < 0 ? QString() : line.mid(end).trimmed();
            if (rest.startsWith(QLatin1Char('=')))
                rest = rest.mid(1).trimmed();
            const QStringList arguments = words(rest);
            // Host and Match are tested even while active is false, since they are what ends a
            // skipped block.
            if (keyword == QLatin1String("host"))
                active = patternListMatches(arguments, m_host);
            else if (keyword == QLatin1String("match"))
                active = matchLineMatches(arguments, m_host);
            else if (active && keyword == QLatin1String("include"))
                include(arguments, includeBase, depth);
            else if (active && !arguments.isEmpty())
                apply(keyword, arguments.first());
        }
    }

    // Works on a copy, because %h needs the final HostName, which may stand after the IdentityFile
    // lines or in the system's file.
    HostSettings settings() const
    {
        HostSettings result = m_settings;
        const QString realHost = result.hostName.isEmpty() ? m_host : result.hostName;
        for (QString& file : result.identityFiles)
            file = expand(file, realHost);
        return result;
    }

private:
    // The base stays the same at every depth: a relative pattern in a nested file starts from the
    // folder given to the first read(), not from the nested file's own.
    void include(const QStringList& patterns, const QString& base, int depth)
    {
        for (const QString& written : patterns) {
            QString pattern = expandHome(written);
            if (QDir::isRelativePath(pattern))
                pattern = base + QLatin1Char('/') + pattern;
            const QFileInfo info(pattern);
            // Wildcards work in the last path component only; the folder is taken literally.
            // Sorting by name matters because the first value wins: 10-a is read before 20-b.
            const QStringList names =
                info.dir().entryList({info.fileName()}, QDir::Files | QDir::Readable, QDir::Name);
            for (const QString& name : names)
                read(info.dir().filePath(name), base, depth + 1);
        }
    }

    // A keyword is taken only while still unset. Where a stored value can look like the unset one,
    // a separate flag records that the keyword was met.
    void apply(const QString& keyword, const QString& value)
    {
        if (keyword == QLatin1String("hostname") && !m_seenHostName) {
            m_seenHostName = true;
            m_settings.hostName = expandPlain(value, m_host);
        } else if (keyword == QLatin1String("port") && !m_settings.port) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // A port that is no number or out of range leaves the setting open: after 70000, a
            // later 2222 is still taken.
            if (ok && port > 0 && port < 65536)
                m_settings.port = port;
        } else if (keyword == QLatin1String("user") && m_settings.user.isEmpty()) {
            m_settings.user = value;
        } else if (keyword == QLatin1String("identityfile")) {
            // "none" adds no file, but it does not remove those already listed.
            if (value.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
                m_settings.identityFiles << value;
        } else if (keyword == QLatin1String("identitiesonly") && !m_seenIdentitiesOnly) {
            // "no" equals the default, so without the flag a later "yes" would override it.
            m_seenIdentitiesOnly = true;
            m_settings.identitiesOnly = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        } else if (keyword == QLatin1String("hostkeyalias") && m_settings.hostKeyAlias.isEmpty()) {
            m_settings.hostKeyAlias = value;
        } else if (keyword == QLatin1String("hashknownhosts") && !m_settings.hashKnownHosts) {
            // The optional tells "no" from unset by itself, so this one needs no flag.
            m_settings.hashKnownHosts = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        } else if (keyword == QLatin1String("proxyjump") && !m_seenProxyJump) {
            // Set for "none" as well, which leaves proxyJump empty and keeps a later ProxyJump
            // from filling it.
            m_seenProxyJump = true;
            if (value.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
                m_settings.proxyJump = value;
        }
    }

    // Only "~" alone and "~/" are expanded; a form such as "~name/x" comes back unchanged.
    static QString expandHome(const QString& path)
    {
        if (path == QLatin1String("~"))
            return QDir::homePath();
        if (path.startsWith(QLatin1String("~/")))
            return QDir::homePath() + path.mid(1);
        return path;
    }

    // %h alone, for HostName.
    static QString expandPlain(const QString& value, const QString& host)
    {
        // One pass, so inserted text is not expanded again: for host web, "%h.lan" gives
        // "web.lan". Other tokens and a final lone % stay as written.
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value.at(i) == QLatin1Char('%') && i + 1 < value.size()) {
                const QChar token = value.at(++i);
                if (token == QLatin1Char('h'))
                    out += host;
                else if (token == QLatin1Char('%'))
                    out += QLatin1Char('%');
                else
                    out += QLatin1Char('%') + token;
            } else {
                out += value.at(i);
            }
        }
        return out;
    }

    // ~ and the tokens OpenSSH expands in IdentityFile.
    QString expand(const QString& value, const QString& realHost) const
    {
        QString out;
        const QString path = expandHome(value);
        for (qsizetype i = 0; i < path.size(); ++i) {
            if (path.at(i) != QLatin1Char('%') || i + 1 >= path.size()) {
                out += path.at(i);
                continue;
            }
            switch (path.at(++i).unicode()) {
            case 'd':
                out += QDir::homePath();
                break;
            case 'u':
                out += localUser();
                break;
            case 'h':
                out += realHost;
                break;
            case 'n':
                out += m_host;
                break;
            case 'r':
                out += m_remoteUser;
                break;
            case '%':
                out += QLatin1Char('%');
                break;
            default:
                out += QLatin1Char('%') + path.at(i);
            }
        }
        return out;
    }

    // The name as asked for, which Host patterns are matched against, not the HostName found.
    QString m_host;
    QString m_remoteUser;
    HostSettings m_settings;
    bool m_seenHostName = false;
    bool m_seenIdentitiesOnly = false;
    bool m_seenProxyJump = false;
};

} // namespace

HostSettings readHostSettings(const QString& host, const QString& remoteUser, const SshConfigFiles& files)
{
    const QString userFile =
        files.user.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/config") : files.user;
    const QString systemFile = files.system.isEmpty() ? QStringLiteral("/etc/ssh/ssh_config") : files.system;
    Reader reader(host, remoteUser);
    // Relative includes start from ~/.ssh even when files.user names a file elsewhere.
    reader.read(userFile, QDir::homePath() + QStringLiteral("/.ssh"), 0);
    reader.read(systemFile, QStringLiteral("/etc/ssh"), 0);
    return reader.settings();
}

std::optional<JumpTarget> parseProxyJump(const QString& value)
{
    QString text = value.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char(',')))
        return std::nullopt;
    if (text.startsWith(QLatin1String("ssh://")))
        text = text.mid(6);
    JumpTarget target;
    // The last @ splits, so a user name may itself contain one.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        target.user = text.left(at);
        text = text.mid(at + 1);
    }
    // "[::1]:2222", "host:2222" or a bare host
    if (text.startsWith(QLatin1Char('['))) {
        // For "[::1]:2222", close is 4, the host is "::1" and text becomes "2222".
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString port = text.mid(close + 1);
        target.host = text.mid(1, close - 1);
        text = port.startsWith(QLatin1Char(':')) ? port.mid(1) : QString();
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        target.host = text.left(colon);
        text = text.mid(colon + 1);
    } else {
        // No colon, or several: an IPv6 address without brackets is taken whole as the host.
        target.host = text;
        text.clear();
    }
    // What is left in text is the port; when empty, as after "host:", port stays 22 and portGiven
    // false.
    if (!text.isEmpty()) {
        bool ok = false;
        target.port = text.toInt(&ok);
        if (!ok || target.port <= 0 || target.port > 65535)
            return std::nullopt;
        // Lets the caller tell a written 22 from the default, which a configured port may replace.
        target.portGiven = true;
    }
    if (target.host.isEmpty())
        return std::nullopt;
    return target;
}

QString tildePath(const QString& path)
{
    const QString home = QDir::homePath();
    // The added slash keeps /home/anna/x from matching the home /home/ann. The home folder itself
    // is returned unchanged.
    if (!home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}
