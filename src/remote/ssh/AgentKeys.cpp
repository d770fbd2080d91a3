/*
 * Exchanges length-prefixed messages with an ssh-agent over a Unix socket, and builds the answers
 * needed to stand in for one. Sending and receiving both go through transfer(), which moves an
 * exact number of bytes or fails. After a failure the stream may stand in the middle of a message,
 * so the connection is no use for another one. Errors come back as -1, false, nullopt or an empty
 * list.
 */
#include "remote/ssh/AgentKeys.h"

#include "remote/ssh/SshWire.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char requestIdentities = 11;
constexpr char identitiesAnswer = 12;
constexpr char failure = 5;
constexpr int agentTimeoutMs = 5000;
constexpr quint32 maxMessage = 256 * 1024;

// Moves exactly size bytes, in as many pieces as the socket takes. timeoutMs limits each wait for
// the socket, not the whole transfer: the wait starts anew after every piece.
bool transfer(int fd, char* data, size_t size, bool sending, int timeoutMs)
{
    size_t done = 0;
    while (done < size) {
        pollfd ready{fd, short(sending ? POLLOUT : POLLIN), 0};
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out, a negative value that poll() itself failed.
        if (polled <= 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the process by default.
        const ssize_t n = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // recv() returns 0 when the peer has closed its end, so a message cut short fails here.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int connectAgent(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // A path as long as sun_path is refused too, as it would leave no room for the terminating
    // zero. That zero comes from the initialisation of address, since memcpy() copies only the
    // path's own bytes.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAgentMessage(int fd, const QByteArray& body, int timeoutMs)
{
    QByteArray message;
    // The string's length prefix doubles as the message's: the one-byte identities request goes
    // out as 00 00 00 01 0B.
    appendSshString(message, body);
    return transfer(fd, message.data(), size_t(message.size()), true, timeoutMs);
}

std::optional<QByteArray> receiveAgentMessage(int fd, int timeoutMs)
{
    QByteArray header(4, Qt::Uninitialized);
    if (!transfer(fd, header.data(), 4, false, timeoutMs))
        return std::nullopt;
    const quint32 length = SshWireReader(header).uint32().value_or(0);
    // Checked before the body is allocated, as the length is the peer's claim. Zero is refused
    // because a message holds at least its type byte.
    if (length == 0 || length > maxMessage)
        return std::nullopt;
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!transfer(fd, body.data(), length, false, timeoutMs))
        return std::nullopt;
    return body;
}

QByteArray agentIdentitiesRequest()
{
    return QByteArray(1, requestIdentities);
}

QList<AgentIdentity> parseAgentIdentities(const QByteArray& answer)
{
    QList<AgentIdentity> identities;
    if (answer.isEmpty() || answer.at(0) != identitiesAnswer)
        return identities;
    SshWireReader reader(QByteArrayView(answer).sliced(1));
    const quint32 count = reader.uint32().value_or(0);
    // Each key is a blob and a comment, both strings.
    for (quint32 i = 0; i < count; ++i) {
        std::optional<QByteArray> blob = reader.string();
        std::optional<QByteArray> comment = reader.string();
        // The count is also only a claim: if it says 5 but two whole keys follow, the loop stops
        // at the third and returns two. The check must come before the optionals are dereferenced.
        if (!reader.ok())
            break;
        identities.append({std::move(*blob), std::move(*comment)});
    }
    return identities;
}

QByteArray agentIdentitiesAnswer(const QList<AgentIdentity>& identities)
{
    // Writes the layout parseAgentIdentities() reads: type, count, then blob and comment for each
    // key.
    QByteArray answer(1, identitiesAnswer);
    appendSshUint32(answer, quint32(identities.size()));
    for (const AgentIdentity& identity : identities) {
        appendSshString(answer, identity.blob);
        appendSshString(answer, identity.comment);
    }
    return answer;
}

QByteArray agentFailure()
{
    return QByteArray(1, failure);
}

QList<AgentIdentity> agentIdentities(const QString& socketPath)
{
    const int fd = connectAgent(socketPath);
    if (fd < 0)
        return {};
    QList<AgentIdentity> identities;
    if (sendAgentMessage(fd, agentIdentitiesRequest(), agentTimeoutMs)) {
        if (const std::optional<QByteArray> answer = receiveAgentMessage(fd, agentTimeoutMs))
            identities = parseAgentIdentities(*answer);
    }
    ::close(fd);
    return identities;
}
