#pragma once

#include <QString>
#include <chrono>

// Opens a TCP connection to host and port, trying each address the name
// resolves to, within timeout. The descriptor is close-on-exec, so that no
// process started meanwhile keeps the connection alive after it is closed.
// Returns a blocking socket; throws APIFailure with a Chinese message.
int openTcpConnection(const QString& host, qint64 port, std::chrono::milliseconds timeout);
