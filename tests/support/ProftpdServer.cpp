/*
 * Runs a real ProFTPD with its SFTP module from files written for it alone. launch() settles the
 * owning account, the served home folder and a free port, in that order, before writeConfig() puts
 * them into the password, group and config files and the process starts. Later, own() applies the
 * same account ids and localPath() maps remote paths into the same home. launch() and
 * writeConfig() return a reason on failure and an empty string on success.
 */
#include "ProftpdServer.h"

#include "LoopbackConnections.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const proftpdProgram = "/usr/sbin/proftpd";
const char* const sftpModule = "/usr/lib/proftpd/mod_sftp.so";

// Asks openssl for a salted SHA-512 crypt hash. If openssl cannot run, the output is empty, which
// writeConfig() notices by the missing "$". Trimming drops the final newline, which would split
// the password file's line in two.
QString passwordHash(const QString& password)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), password});
    openssl.waitForFinished(30000);
    return QString::fromUtf8(openssl.readAllStandardOutput()).trimmed();
}

} // namespace

ProftpdServer::ProftpdServer(QStringList sftpConfig) : m_sftpConfig(std::move(sftpConfig))
{
}

ProftpdServer::~ProftpdServer()
{
    // Stopped here because, once the base destructor runs, virtual calls no longer reach this
    // class's overrides.
    stop();
}

QString ProftpdServer::localPath(const QString& remotePath) const
{
    // Both "a.txt" and "/a.txt" give a.txt inside the home. m_home is null before launch() and
    // after cleanUp(), so call this only in between.
    return m_home->path() +
           (remotePath.startsWith(QLatin1Char('/')) ? remotePath : QLatin1Char('/') + remotePath);
}

QString ProftpdServer::sftpLog() const
{
    QFile log(dir().filePath(QStringLiteral("sftp.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void ProftpdServer::own(const QString& localPath) const
{
    [[maybe_unused]] const int changed = ::chown(QFile::encodeName(localPath).constData(), m_uid, m_gid);
}

QString ProftpdServer::launch()
{
    if (::geteuid() != 0)
        return QStringLiteral("ProFTPD tests need root");
    if (!QFile::exists(QString::fromLatin1(proftpdProgram)) ||
        !QFile::exists(QString::fromLatin1(sftpModule)))
        return QStringLiteral(
            "ProFTPD's SFTP module is not installed (Debian: proftpd-core, proftpd-mod-crypto)");
    // The files belong to the test account where there is one, else to nobody.
    const passwd* account = ::getpwnam(qEnvironmentVariable("PELINOR_TEST_USER").toLocal8Bit().constData());
    if (!account)
        account = ::getpwnam("nobody");
    if (!account)
        return QStringLiteral("no account to own the served files");
    // Copied at once: getpwnam's result lies in static storage that a later lookup may overwrite.
    m_uid = account->pw_uid;
    m_gid = account->pw_gid;
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid())
        return QStringLiteral("cannot create the served folder");
    ::chmod(QFile::encodeName(m_home->path()).constData(), 0755);
    own(m_home->path());

    // Chosen before writeConfig(), which writes the port into the config.
    setPort(freeLoopbackPort());
    if (const QString failed = writeConfig(); !failed.isEmpty())
        return failed;
    process()->start(QString::fromLatin1(proftpdProgram), {QStringLiteral("-n"), QStringLiteral("-c"),
                                                           dir().filePath(QStringLiteral("proftpd.conf"))});
    // The wait also ends when the process exits, so a rejected config is reported at once and not
    // after 30 seconds. That is why isRunning() is asked again below.
    const bool listening = process()->waitForStarted(30000) &&
                           QTest::qWaitFor([&] { return acceptsConnections(port()) || !isRunning(); }, 30000);
    if (!listening || !isRunning())
        return QStringLiteral("ProFTPD did not start: ") + output();
    return QString();
}

QString ProftpdServer::writeConfig()
{
    const QString hash = passwordHash(password());
    if (!hash.startsWith(QLatin1Char('$')))
        return QStringLiteral("openssl passwd failed");
    // Compares bytes, not characters: "é" is one character but two bytes in UTF-8.
    const auto write = [](const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    };
    const QString users = dir().filePath(QStringLiteral("passwd"));
    const QString groups = dir().filePath(QStringLiteral("group"));
    // With uid and gid 65534 the line reads name:hash:65534:65534::home:/bin/false. The home field
    // is what "DefaultRoot ~" below locks the session into.
    const bool ok = write(users, QStringLiteral("%1:%2:%3:%4::%5:/bin/false\n")
                                     .arg(user(), hash)
                                     .arg(m_uid)
                                     .arg(m_gid)
                                     .arg(m_home->path())) &&
                    write(groups, QStringLiteral("%1:x:%2:\n").arg(user()).arg(m_gid));
    // ProFTPD refuses password files others may read.
    QFile::setPermissions(users, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(groups, QFile::ReadOwner | QFile::WriteOwner);

    const auto in = [this](const char* name) { return dir().filePath(QString::fromLatin1(name)); };
    QString config;
    QTextStream out(&config);
    // /bin/false need not be a listed login shell, hence "RequireValidShell off"; AuthOrder keeps
    // logins to the password file written above.
    out << "<IfModule mod_dso.c>\n"
        << "ModulePath /usr/lib/proftpd\n"
        << "LoadModule mod_sftp.c\n"
        << "</IfModule>\n"
        << "ServerType standalone\n"
        << "ServerName \"pelinor-test\"\n"
        << "DefaultAddress 127.0.0.1\n"
        << "SocketBindTight on\n"
        << "Port " << port() << "\n"
        << "UseIPv6 off\n"
        << "PidFile " << in("proftpd.pid") << "\n"
        << "ScoreboardFile " << in("scoreboard") << "\n"
        << "DelayTable " << in("delay") << "\n"
        << "SystemLog " << in("system.log") << "\n"
        << "WtmpLog off\n"
        << "UseReverseDNS off\n"
        << "AuthOrder mod_auth_file.c\n"
        << "AuthUserFile " << users << "\n"
        << "AuthGroupFile " << groups << "\n"
        << "RequireValidShell off\n"
        << "DefaultRoot ~\n"
        << "AllowOverwrite on\n"
        << "<IfModule mod_sftp.c>\n"
        << "SFTPEngine on\n"
        << "SFTPHostKey " << hostKeyPath() << "\n"
        << "SFTPAuthMethods password\n"
        << "SFTPLog " << in("sftp.log") << "\n";
    for (const QString& line : std::as_const(m_sftpConfig))
        out << line << "\n";
    out << "</IfModule>\n";
    // A failure of the two account files, kept in ok, is reported here together with the config's.
    if (!ok || !write(in("proftpd.conf"), config))
        return QStringLiteral("cannot write ProFTPD's config in %1").arg(dir().path());
    return QString();
}

void ProftpdServer::cleanUp()
{
    m_home.reset();
}
