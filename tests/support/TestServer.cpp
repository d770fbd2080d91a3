/*
 * Runs the part of a test server's life that is the same for each kind of server. start() makes a
 * host key, creates the process object and hands over to launch(); stop() ends the process, keeps
 * its last output and calls cleanUp(). A launch that fails goes back through stop(), so start()
 * can be tried again. What the process prints collects in m_output, where waitForOutput() looks
 * for its pattern.
 */
#include "TestServer.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Returns an empty string on success, otherwise the reason, which start() passes on as the skip
// reason.
QString generateKey(const QString& path)
{
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer, so an old pair
    // goes first.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-C"), QStringLiteral("pelinor-test"), QStringLiteral("-f"),
                  path});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(keygen.readAllStandardError());
    return QString();
}

QString publicKey(const QString& privateKeyPath)
{
    QFile file(privateKeyPath + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // "ssh-ed25519 AAAA... comment" -> "ssh-ed25519 AAAA..."
    const QStringList parts = QString::fromUtf8(file.readAll()).split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[0] + QLatin1Char(' ') + parts[1] : QString();
}

} // namespace

TestServer::TestServer() = default;

// Defaulted here, where QProcess is a complete type: the header only declares it, and unique_ptr
// needs the whole type to delete it.
TestServer::~TestServer() = default;

bool TestServer::start()
{
    stop();
    // After stop(), which appends the old process's last output; the other way round that text
    // would show up in the new run.
    m_output.clear();
    if (const QString failed = generateKey(hostKeyPath()); !failed.isEmpty()) {
        m_skipReason = failed;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes takes its server with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // An empty string means success and also wipes the reason left by an earlier failed start.
    m_skipReason = launch();
    if (!m_skipReason.isEmpty()) {
        stop();
        return false;
    }
    return true;
}

void TestServer::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(10000);
            }
        }
        // Read before reset(), which would drop unread text, so output() still answers after the
        // server has stopped.
        m_output += QString::fromUtf8(m_process->readAll());
        m_process.reset();
    }
    // Runs without a process too, and at the beginning of each start(), so an override has to bear
    // repeated calls.
    cleanUp();
    m_port = 0;
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Polls in steps of up to 50 ms. The pattern is plain text, and output read since start() counts,
// not just new text. An exit ends the wait early, so the last line looks again to tell a match
// from an exit. The process must exist, as it does during launch().
bool TestServer::waitForOutput(const QString& pattern, int timeoutMs)
{
    const bool found = QTest::qWaitFor(
        [&] {
            m_process->waitForReadyRead(50);
            m_output += QString::fromUtf8(m_process->readAll());
            return m_output.contains(pattern) || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found && m_output.contains(pattern);
}

QString TestServer::output() const
{
    // peek() leaves the text in place for waitForOutput(); at most 1 << 20 bytes of unread output
    // are shown.
    return m_output + (m_process ? QString::fromUtf8(m_process->peek(1 << 20)) : QString());
}

QString TestServer::put(const QString& name, const QByteArray& bytes) const
{
    // The slash is added only when missing: "/" gives "/a.txt" and "/data" gives "/data/a.txt".
    const QString remote =
        remoteFolder() + (remoteFolder().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name;
    writeFile(localPath(remote), bytes);
    own(localPath(remote));
    return remote;
}

QString TestServer::makeFolder(const QString& name) const
{
    const QString remote =
        remoteFolder() + (remoteFolder().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name;
    if (!QDir().mkpath(localPath(remote)))
        qFatal("cannot create test folder %s", qPrintable(localPath(remote)));
    own(localPath(remote));
    return remote;
}

void TestServer::own(const QString&) const
{
}

Site TestServer::site() const
{
    Site site = Site::fresh();
    site.name = QStringLiteral("测试服务器");
    site.host = host();
    site.port = port();
    site.username = user();
    site.remotePath = remoteFolder();
    site.allowInsecure = true;
    return site;
}

QString TestServer::knownHostsLine() const
{
    return QStringLiteral("[%1]:%2 %3").arg(host()).arg(port()).arg(publicKey(hostKeyPath()));
}

QString TestServer::fingerprint() const
{
    const QString line = run(QStringLiteral("ssh-keygen"),
                             {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                              QStringLiteral("-f"), hostKeyPath() + QStringLiteral(".pub")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(SHA256:\\S+)")).match(line);
    // Empty when ssh-keygen printed no fingerprint, since a failed match captures nothing.
    return match.captured(1);
}

QString TestServer::foreignKnownHostsLine() const
{
    // generateKey() replaces the earlier pair, so each call gives a new key.
    const QString other = m_dir.filePath(QStringLiteral("other_ed25519"));
    if (!generateKey(other).isEmpty())
        return QString();
    return QStringLiteral("[%1]:%2 %3").arg(host()).arg(port()).arg(publicKey(other));
}
