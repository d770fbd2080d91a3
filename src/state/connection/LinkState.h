#pragma once

#include "state/connection/ReconnectSchedule.h"

#include <QString>
#include <QtGlobal>

// The connection's life as Store keeps it. Only Store::setLink changes it
// (StoreLink.cpp), and it logs each change; the schedule counts its own
// attempts as Store asks it for the next wait.
struct LinkState {
    enum class Phase {
        disconnected, // no link, nothing under way
        connecting,   // a connect to siteID is under way
        connected,    // the link to siteID is open
        reconnecting, // the link to siteID dropped; Store connects again on reconnect's schedule
        closing,      // the user disconnected; the session closes what it had
    };
    Phase phase = Phase::disconnected;
    QString siteID; // the site connected, or being connected (again), to; empty otherwise
    // The site of the link the window shows as open (Store::connected()):
    // set once a connect succeeds; it stays while a newer connect is under
    // way, until that one's outcome, and while the user's disconnect closes it.
    QString shownSiteID;
    // The connect whose outcome counts: each connect and each disconnect
    // makes a new one, so what the earlier ones report is dropped.
    quint64 attempt = 0;
    ReconnectSchedule reconnect; // reconnecting: when the next attempt begins
    QString downWhy;             // reconnecting: the latest reason the link is down
};
