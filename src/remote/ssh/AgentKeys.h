#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The parts of the ssh-agent protocol Pelinor speaks itself. A message is a
// uint32 length and that many bytes, the first of them its type.

// One key an agent holds: its public key blob and its comment.
struct AgentIdentity {
    QByteArray blob;
    QByteArray comment;
};

// A connected socket to the agent at socketPath, or -1.
int connectAgent(const QString& socketPath);
// Sends one message; false when the other side is gone or stays busy for
// timeoutMs (-1: no limit).
bool sendAgentMessage(int fd, const QByteArray& body, int timeoutMs);
// Receives one message; nullopt at the end of the connection, on a time-out
// (-1: no limit) or for a message over the protocol's size limit.
std::optional<QByteArray> receiveAgentMessage(int fd, int timeoutMs);

// The identities request, the agent's answer to it and the failure answer.
QByteArray agentIdentitiesRequest();
QList<AgentIdentity> parseAgentIdentities(const QByteArray& answer);
QByteArray agentIdentitiesAnswer(const QList<AgentIdentity>& identities);
QByteArray agentFailure();

// The keys an ssh-agent offers on the socket at path. Empty when there is
// no agent or it cannot be reached.
QList<AgentIdentity> agentIdentities(const QString& socketPath);
