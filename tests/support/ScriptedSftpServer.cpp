/*
 * Starts one of two Python scripts as an SFTP server over a temporary folder and learns the port
 * from what the script prints. The raw script also gets the path of a stats file, which
 * handleCount() reads afresh on each call, so a test can poll it while the server runs.
 */
#include "ScriptedSftpServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

const char* const python = "/usr/bin/python3";

} // namespace

ScriptedSftpServer::ScriptedSftpServer(QStringList arguments, Kind kind)
    : m_arguments(std::move(arguments)), m_kind(kind)
{
}

ScriptedSftpServer::~ScriptedSftpServer()
{
    stop();
}

QString ScriptedSftpServer::localPath(const QString& remotePath) const
{
    return m_root.path() +
           (remotePath.startsWith(QLatin1Char('/')) ? remotePath : QLatin1Char('/') + remotePath);
}

QString ScriptedSftpServer::statsPath() const
{
    return dir().filePath(QStringLiteral("stats"));
}

int ScriptedSftpServer::handleCount(const QString& key) const
{
    QFile stats(statsPath());
    if (!stats.open(QIODevice::ReadOnly))
        return -1;
    // A line "open-handles 3" gives 3 for the key "open-handles". Lines without exactly two words
    // are skipped, such as the empty piece after the last newline.
    for (const QByteArray& line : stats.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == key.toLatin1())
            return words[1].toInt();
    }
    return -1;
}

QString ScriptedSftpServer::launch()
{
    if (!QFile::exists(QString::fromLatin1(python)))
        return QStringLiteral("/usr/bin/python3 is missing");
    const QString script =
        QStringLiteral(PELINOR_TEST_SCRIPTS) + QLatin1Char('/') +
        (m_kind == Kind::Raw ? QStringLiteral("raw_sftp.py") : QStringLiteral("asyncssh_sftp.py"));
    QStringList arguments{
        script,        QStringLiteral("--root"), m_root.path(), QStringLiteral("--host-key"),
        hostKeyPath(), QStringLiteral("--user"), user(),        QStringLiteral("--password"),
        password()};
    // Passed to the raw script alone; handleCount() depends on this file.
    if (m_kind == Kind::Raw)
        arguments << QStringLiteral("--stats") << statsPath();
    arguments << m_arguments;
    process()->start(QString::fromLatin1(python), arguments);
    // A missing Python module gets a reason of its own that names the package to install; other
    // failures show the script's output.
    if (!waitForOutput(QStringLiteral("PORT "), 30000)) {
        if (output().contains(QStringLiteral("No module named 'asyncssh'")))
            return QStringLiteral("AsyncSSH is not installed (Debian: python3-asyncssh)");
        return QStringLiteral("the scripted server did not start: ") + output();
    }
    // The script picks the port itself: "PORT 40123" sets 40123.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("PORT (\\d+)")).match(output());
    setPort(quint16(match.captured(1).toUInt()));
    return QString();
}
