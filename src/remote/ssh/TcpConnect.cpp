/*
 * Resolves the host, then tries the addresses found one after another on non-blocking sockets, all
 * against one deadline. connectWithin waits for a single address and returns 0 or an errno value;
 * the loop keeps the last of these and the thrown message is built from it. The first socket that
 * connects is made blocking and handed to the caller, who owns it from then on, while a socket
 * that fails is closed before the next is tried. Name resolution runs before the deadline is set,
 * so its time does not count against the timeout.
 */
#include "remote/ssh/TcpConnect.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char bbr[] = "bbr";
// The kernel's TCP_CA_NAME_MAX, which no user-space header gives.
constexpr size_t congestionNameMax = 16;

// Owns the list getaddrinfo allocates, so that each return and throw after it frees the list.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() { freeaddrinfo(first); }
};

// Connects fd within the time left; 0 or an errno value.
int connectWithin(int fd, const addrinfo& address, Clock::time_point deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    // On a non-blocking socket EINPROGRESS means that the connect goes on in the background;
    // another errno is final for this address.
    if (errno != EINPROGRESS)
        return errno;
    while (true) {
        // Worked out anew on each pass, so that a signal interrupting poll does not start the full
        // wait again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? ETIMEDOUT : errno;
        // Writable says only that the connect has ended, not how: SO_ERROR holds 0 or the reason,
        // such as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

// Fails, leaving the congestion control as it was, where the kernel has no
// BBR or does not let this program choose it.
void askForBbr(int fd)
{
    ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, bbr, socklen_t(std::strlen(bbr)));
}

} // namespace

int openTcpConnection(const QString& host, qint64 port, std::chrono::milliseconds timeout, bool preferBbr)
{
    const QString endpoint = host % QLatin1Char(':') % QString::number(port);
    if (port < 1 || port > 65535)
        throw APIFailure(QStringLiteral("端口 %1 无效").arg(port));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                                       &hints, &addresses.first);
    if (resolved != 0)
        throw APIFailure(withDetail(QStringLiteral("无法解析主机名 %1").arg(host),
                                    QString::fromLocal8Bit(gai_strerror(resolved))));

    // Shared by all addresses: with a timeout of 10 s and a first address refused after 3 s, the
    // second has 7 s left.
    const Clock::time_point deadline = Clock::now() + timeout;
    int lastError = ECONNREFUSED;
    for (const addrinfo* address = addresses.first; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            // An address family this machine lacks must not keep the others from being tried.
            lastError = errno;
            continue;
        }
        if (preferBbr)
            askForBbr(fd);
        lastError = connectWithin(fd, *address, deadline);
        if (lastError == 0) {
            // A route's own congestion control (ip route … congctl) replaces
            // the socket's choice on connecting; one that is not locked
            // gives way to a second request.
            if (preferBbr && tcpCongestionControl(fd) != QLatin1String(bbr))
                askForBbr(fd);
            // Non-blocking mode served the timed connect only; the other flags stay as they are.
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        if (lastError == ETIMEDOUT)
            break;
    }
    if (lastError == ETIMEDOUT)
        throw APIFailure(QStringLiteral("连接 %1 超时（%2 秒内没有回应）")
                             .arg(endpoint)
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    throw APIFailure(withDetail(QStringLiteral("无法连接到 %1").arg(endpoint),
                                QString::fromLocal8Bit(std::strerror(lastError))));
}

QString tcpCongestionControl(int fd)
{
    char name[congestionNameMax] = {};
    socklen_t length = sizeof name;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name, &length) != 0)
        return {};
    // Bounded by the length the kernel reported, so a name without a terminating NUL is not read
    // past the buffer.
    return QString::fromLatin1(name, qsizetype(::strnlen(name, length)));
}
