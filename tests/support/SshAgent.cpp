/*
 * Starts the agent in the constructor and ends it in the destructor; load() must succeed before
 * this process's SSH_AUTH_SOCK points to it.
 */
#include "SshAgent.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

SshAgent::SshAgent(const QString& socket) : m_socket(socket)
{
    // -D keeps the agent in the foreground, so m_process is the agent itself and not a parent that
    // exits.
    m_process.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
}

SshAgent::~SshAgent()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool SshAgent::load(const QList<SshKeyPair>& keys)
{
    if (!QTest::qWaitFor([this] { return QFileInfo::exists(m_socket); }, 20000))
        return false;
    for (const SshKeyPair& key : keys) {
        QProcess add;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for ssh-add alone; the test's own environment changes after the last key is in.
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), m_socket);
        add.setProcessEnvironment(environment);
        add.start(QStringLiteral("ssh-add"), {QStringLiteral("-q"), key.path});
        if (!add.waitForFinished(30000) || add.exitCode() != 0)
            return false;
    }
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(m_socket));
    return true;
}
