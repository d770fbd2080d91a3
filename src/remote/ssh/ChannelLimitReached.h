#pragma once

#include "model/APIFailure.h"

// Opening channels ended the connection: the server granted granted()
// channels, fewer than were asked for, and then hung up instead of refusing
// only the one more (ProFTPD does so past SFTPMaxChannels). The message is
// the failure as the user would be told it; connecting again with no more
// than granted() channels is expected to succeed.
class ChannelLimitReached : public APIFailure {
public:
    ChannelLimitReached(const QString& message, int granted) : APIFailure(message), m_granted(granted) {}
    int granted() const noexcept { return m_granted; }

private:
    int m_granted;
};
