#include "remote/ssh/AgentKeys.h"

#include <QFile>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned char requestIdentities = 11;
constexpr unsigned char identitiesAnswer = 12;
constexpr int agentTimeoutMs = 5000;
constexpr quint32 maxAnswer = 256 * 1024;

bool transfer(int fd, char* data, size_t size, bool sending)
{
    size_t done = 0;
    while (done < size) {
        pollfd ready{fd, short(sending ? POLLOUT : POLLIN), 0};
        if (::poll(&ready, 1, agentTimeoutMs) <= 0)
            return false;
        const ssize_t n = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

quint32 readUint32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QList<QByteArray> parseAnswer(const QByteArray& body)
{
    QList<QByteArray> blobs;
    if (body.size() < 5 || static_cast<unsigned char>(body.at(0)) != identitiesAnswer)
        return blobs;
    const quint32 count = readUint32(body, 1);
    qsizetype at = 5;
    // Each key is a blob and a comment, both length-prefixed strings.
    for (quint32 i = 0; i < count; ++i) {
        QByteArray fields[2];
        for (QByteArray& field : fields) {
            if (at + 4 > body.size())
                return blobs;
            const quint32 length = readUint32(body, at);
            at += 4;
            if (length > quint32(body.size() - at))
                return blobs;
            field = body.mid(at, qsizetype(length));
            at += qsizetype(length);
        }
        blobs << fields[0];
    }
    return blobs;
}

} // namespace

QList<QByteArray> agentKeyBlobs(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    QList<QByteArray> blobs;
    char request[5] = {0, 0, 0, 1, char(requestIdentities)};
    char header[4];
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        transfer(fd, request, sizeof request, true) && transfer(fd, header, sizeof header, false)) {
        const quint32 length = readUint32(QByteArray(header, 4), 0);
        if (length > 0 && length <= maxAnswer) {
            QByteArray body(qsizetype(length), Qt::Uninitialized);
            if (transfer(fd, body.data(), length, false))
                blobs = parseAnswer(body);
        }
    }
    ::close(fd);
    return blobs;
}
