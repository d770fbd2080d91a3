#pragma once

#include <QString>
#include <chrono>

// Opens a TCP connection to host and port, trying each address the name
// resolves to, within timeout. The descriptor is close-on-exec, so that no
// process started meanwhile keeps the connection alive after it is closed.
// With preferBbr each socket asks for BBR congestion control before it
// connects, and once more where the route's replaced it: on a long link
// that loses packets BBR keeps sending where cubic collapses. Where the
// kernel has no BBR or does not let this program choose it, the system's
// default stays, silently.
// Returns a blocking socket; throws APIFailure with a Chinese message.
int openTcpConnection(const QString& host, qint64 port, std::chrono::milliseconds timeout, bool preferBbr);

// The congestion control a TCP socket uses ("bbr", "cubic"); empty for a
// socket that is not TCP.
QString tcpCongestionControl(int fd);
