#pragma once

#include <QtGlobal>

// Established TCP connections on 127.0.0.1 that have port at one end, as
// the kernel lists them (/proc/net/tcp): how tests see whether a connection
// to a test server is still open.
int establishedConnections(quint16 port);

// A port that was free on 127.0.0.1 a moment ago.
quint16 freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool acceptsConnections(quint16 port);
