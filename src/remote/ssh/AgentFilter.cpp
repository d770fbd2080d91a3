#include "remote/ssh/AgentFilter.h"

#include "remote/ssh/SshWire.h"

#include <algorithm>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int listTimeoutMs = 5000;
// Signing may wait for the user to confirm the key's use in the agent.
constexpr int signTimeoutMs = 120000;
constexpr char signRequest = 13;
constexpr char signResponse = 14;

} // namespace

AgentFilter::AgentFilter(const QString& socketPath, const QList<QByteArray>& shown)
{
    m_agent = connectAgent(socketPath);
    if (m_agent < 0)
        return;
    if (sendAgentMessage(m_agent, agentIdentitiesRequest(), listTimeoutMs)) {
        if (const std::optional<QByteArray> listed = receiveAgentMessage(m_agent, listTimeoutMs)) {
            for (const AgentIdentity& identity : parseAgentIdentities(*listed)) {
                if (shown.contains(identity.blob))
                    m_keys.append(identity);
            }
        }
    }
    int pair[2];
    // Clearing the keys makes a failed socketpair() look like an agent without a matching key:
    // keyCount() is 0.
    if (m_keys.isEmpty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        m_keys.clear();
        return;
    }
    m_served = pair[0];
    m_client = pair[1];
    // Started last, because serve() uses the descriptors and keys set above.
    m_thread = std::thread([this] { serve(); });
}

AgentFilter::~AgentFilter()
{
    if (m_thread.joinable()) {
        // Wakes the thread from waiting for libssh's next request.
        ::shutdown(m_served, SHUT_RDWR);
        // Joined before the descriptors are closed, so that serve() cannot use a number already
        // closed or reused.
        m_thread.join();
    }
    for (const int fd : {m_agent, m_served, m_client}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QByteArray AgentFilter::signedKey() const
{
    std::lock_guard lock(m_signedMutex);
    return m_signedKey;
}

int AgentFilter::takeClientSocket()
{
    // The -1 left behind keeps the destructor from closing a descriptor that now belongs to the
    // caller.
    return std::exchange(m_client, -1);
}

void AgentFilter::serve()
{
    while (const std::optional<QByteArray> request = receiveAgentMessage(m_served, -1)) {
        if (!sendAgentMessage(m_served, answer(*request), -1))
            break;
    }
}

bool AgentFilter::shows(const QByteArray& blob) const
{
    return std::any_of(m_keys.cbegin(), m_keys.cend(),
                       [&](const AgentIdentity& key) { return key.blob == blob; });
}

QByteArray AgentFilter::answer(const QByteArray& request)
{
    if (request == agentIdentitiesRequest())
        return agentIdentitiesAnswer(m_keys);
    // Only signatures with a key it listed go on to the agent: libssh needs
    // nothing else, and the agent's other requests (lock, remove …) are the
    // user's, not a login's.
    if (!request.startsWith(signRequest))
        return agentFailure();
    // The request's first field after its type is the key's blob.
    const std::optional<QByteArray> blob = SshWireReader(QByteArrayView(request).sliced(1)).string();
    if (!blob || !shows(*blob))
        return agentFailure();
    std::optional<QByteArray> reply;
    if (m_agent >= 0 && sendAgentMessage(m_agent, request, signTimeoutMs))
        reply = receiveAgentMessage(m_agent, signTimeoutMs);
    if (!reply && m_agent >= 0) {
        // A late answer would be taken for the next request's.
        ::close(m_agent);
        m_agent = -1;
    }
    if (reply && reply->startsWith(signResponse)) {
        std::lock_guard lock(m_signedMutex);
        m_signedKey = *blob;
    }
    return reply.value_or(agentFailure());
}
