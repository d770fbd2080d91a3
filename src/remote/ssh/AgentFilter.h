#pragma once

#include "remote/ssh/AgentKeys.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <thread>

// An ssh-agent that shows libssh only some of the keys of the agent at a
// socket, for IdentitiesOnly: libssh offers every key an agent lists. The
// identities request is answered with the chosen keys the agent holds, a
// signature request with one of those keys goes to the agent and its answer
// back, and every other request is refused; the key of the last signature
// given is kept. A thread of its own serves
// libssh's end of a socket pair until destroyed.
class AgentFilter final {
public:
    // Shows the keys of the agent at socketPath whose blobs are in shown.
    AgentFilter(const QString& socketPath, const QList<QByteArray>& shown);
    // Ends the thread; libssh's end then reads the end of the connection.
    ~AgentFilter();
    AgentFilter(const AgentFilter&) = delete;
    AgentFilter& operator=(const AgentFilter&) = delete;

    // How many keys libssh is shown; 0 when the agent could not be reached.
    qsizetype keyCount() const { return m_keys.size(); }
    // The end for ssh_set_agent_socket, which takes it over; once only.
    int takeClientSocket();
    // The blob of the key the agent last signed with for libssh; empty
    // before any signature.
    QByteArray signedKey() const;

private:
    void serve();
    QByteArray answer(const QByteArray& request);
    bool shows(const QByteArray& blob) const;

    QList<AgentIdentity> m_keys;
    int m_agent = -1;
    int m_served = -1; // the thread's end
    int m_client = -1;
    mutable std::mutex m_signedMutex;
    QByteArray m_signedKey; // under m_signedMutex
    std::thread m_thread;
};
