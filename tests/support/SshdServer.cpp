/*
 * Runs sshd as root for an existing system account, with a configuration written anew for each
 * launch. launch() checks its requirements first, each with its own skip reason, then creates a
 * scratch folder in the account's home, writes the keys and the configuration, and starts sshd.
 * Remote and local paths are the same here, since the account sees the real file system.
 */
#include "SshdServer.h"

#include "LoopbackConnections.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A full path is required: sshd executes itself again for connections and refuses to start from a
// relative one.
const char* const sshdProgram = "/usr/sbin/sshd";

QString environment(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace

SshdServer::SshdServer(QStringList extraConfig, QStringList authorizedKeys)
    : m_extraConfig(std::move(extraConfig)), m_authorizedKeys(std::move(authorizedKeys))
{
}

SshdServer::~SshdServer()
{
    // Called while m_home and this class's cleanUp() still exist; in the base destructor both
    // would be gone.
    stop();
}

QString SshdServer::user() const
{
    return environment("PELINOR_TEST_USER");
}

QString SshdServer::password() const
{
    return environment("PELINOR_TEST_PASSWORD");
}

QString SshdServer::remoteFolder() const
{
    // Empty before launch() has made the folder and after cleanUp() has removed it.
    return m_home ? m_home->path() : QString();
}

void SshdServer::own(const QString& localPath) const
{
    // Files that the test creates as root are handed to the account, so that it can change them
    // over SFTP. For an unknown account the owner stays as it is.
    if (const passwd* account = ::getpwnam(user().toLocal8Bit().constData())) [[maybe_unused]]
        const int changed =
            ::chown(QFile::encodeName(localPath).constData(), account->pw_uid, account->pw_gid);
}

QString SshdServer::launch()
{
    if (user().isEmpty() || password().isEmpty())
        return QStringLiteral("PELINOR_TEST_USER and PELINOR_TEST_PASSWORD are not set: no account for sshd");
    if (::geteuid() != 0)
        return QStringLiteral("sshd tests need root (password login of the test account)");
    if (!QFile::exists(QString::fromLatin1(sshdProgram)))
        return QStringLiteral("OpenSSH's sshd is not installed (Debian: openssh-server)");
    // The result lies in static storage that own() overwrites with its own getpwnam call, so
    // pw_dir is used before own() is called.
    const passwd* account = ::getpwnam(user().toLocal8Bit().constData());
    if (!account)
        return QStringLiteral("the test account %1 does not exist").arg(user());
    ::mkdir("/run/sshd", 0755);

    // The test account's own scratch folder, in its home.
    m_home = std::make_unique<QTemporaryDir>(QFile::decodeName(account->pw_dir) +
                                             QStringLiteral("/pelinor-XXXXXX"));
    if (!m_home->isValid())
        return QStringLiteral("cannot create a folder in %1").arg(QFile::decodeName(account->pw_dir));
    // The folder was created by root; without this the account could not write to it.
    own(m_home->path());

    // sshd reads the keys as the test account: the file and its folder must
    // be readable to it; StrictModes would refuse a root-owned file.
    const QString authorizedKeys = dir().filePath(QStringLiteral("authorized_keys"));
    if (!m_authorizedKeys.isEmpty()) {
        QFile file(authorizedKeys);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(m_authorizedKeys.join(QLatin1Char('\n')).toUtf8() + '\n') < 0)
            return QStringLiteral("cannot write %1").arg(authorizedKeys);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        // Execute permission on the folder lets the account reach the file by its path without
        // being able to list the folder.
        QFile::setPermissions(dir().path(),
                              QFile::permissions(dir().path()) | QFile::ExeOther | QFile::ExeGroup);
    }

    setPort(freeLoopbackPort());
    const QString config = dir().filePath(QStringLiteral("sshd_config"));
    {
        // The block closes the file at its end, which flushes the configuration to disk before
        // sshd reads it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(config);
        QTextStream out(&file);
        // sshd keeps the first value of a keyword: the extra lines win, but
        // Match blocks must come after every global line.
        const auto match =
            std::find_if(m_extraConfig.cbegin(), m_extraConfig.cend(), [](const QString& line) {
                return line.trimmed().startsWith(QLatin1String("Match"), Qt::CaseInsensitive);
            });
        // With "Ciphers x", "Match User u", "ForceCommand y", the first line is written here and
        // the other two at the end. Everything from the first Match line on stays together, since
        // a Match block runs to the next one or the end of the file.
        for (auto line = m_extraConfig.cbegin(); line != match; ++line)
            out << *line << "\n";
        if (!m_authorizedKeys.isEmpty())
            out << "AuthorizedKeysFile " << authorizedKeys << "\n"
                << "StrictModes no\n";
        // The MaxStartups line lets tests open many connections at once: sshd starts to drop some
        // at 100 that have not logged in, and refuses all further ones at 200.
        out << "ListenAddress 127.0.0.1\n"
            << "Port " << port() << "\n"
            << "HostKey " << hostKeyPath() << "\n"
            << "PidFile " << dir().filePath(QStringLiteral("sshd.pid")) << "\n"
            << "PasswordAuthentication yes\n"
            << "KbdInteractiveAuthentication no\n"
            << "UsePAM no\n"
            << "AllowUsers " << user() << "\n"
            << "MaxStartups 100:30:200\n"
            << "MaxSessions 100\n"
            << "Subsystem sftp internal-sftp\n";
        // Without a Match line, match equals cend() and nothing is written here.
        for (auto line = match; line != m_extraConfig.cend(); ++line)
            out << *line << "\n";
    }
    // -D keeps sshd in the foreground as this very process, and -e sends its log to standard error
    // instead of syslog, where the wait below could not see it.
    process()->start(QString::fromLatin1(sshdProgram),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (!waitForOutput(QStringLiteral("Server listening on"), 20000))
        return QStringLiteral("sshd did not start: ") + output();
    return QString();
}

void SshdServer::cleanUp()
{
    m_home.reset();
}
