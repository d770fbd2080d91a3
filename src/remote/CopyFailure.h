#pragma once

#include <exception>

namespace remote {

// Whether a copy failed because the link went away under it rather than for
// anything about the files: the connection dropped or was closed
// (ConnectionLost), the SFTP channel it ran on closed (ChannelClosed), or
// there was no connection to run it on (NotConnected). Such a copy keeps its
// partial file for the next attempt, and waits for the link to come back
// where a reconnect runs.
bool interruptedByLink(const std::exception_ptr& error);

} // namespace remote
