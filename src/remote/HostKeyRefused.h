#pragma once

#include "model/APIFailure.h"

#include <QString>

// What the host-key check made of the key a server presented.
enum class HostKeyVerdict {
    Known,      // a recorded key matches
    Unknown,    // nothing recorded: ask
    Changed,    // another key is recorded for the host: stop
    Revoked,    // the key is marked @revoked: stop
    Unreadable, // the user's known_hosts file exists but cannot be read: stop
};

// A connection stopped by the host-key check: the same key will be refused
// again.
class HostKeyRefused : public APIFailure {
public:
    HostKeyRefused(HostKeyVerdict verdict, const QString& message) : APIFailure(message), m_verdict(verdict)
    {
    }
    // Unknown when the user did not trust a key met for the first time.
    HostKeyVerdict verdict() const { return m_verdict; }

private:
    HostKeyVerdict m_verdict;
};
