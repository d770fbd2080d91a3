#pragma once

#include "SshKeyPair.h"

#include <QList>
#include <QProcess>
#include <QString>

// A real ssh-agent on a socket of the test's own, ended by its PID.
class SshAgent {
public:
    explicit SshAgent(const QString& socket);
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    // Waits for the agent, gives it the keys in order (it lists them so)
    // and points SSH_AUTH_SOCK at it.
    bool load(const QList<SshKeyPair>& keys);

private:
    QString m_socket;
    QProcess m_process;
};
