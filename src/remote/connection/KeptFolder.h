#pragma once

#include "remote/connection/AsyncSemaphore.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A folder the command that entered it opened in the same round trip as
// resolving it, kept open for the listing asked right after: that listing
// then starts reading at once instead of opening the folder first.
struct KeptFolder {
    QString path;
    QByteArray handle;
    AsyncSemaphore::Guard slot; // the handle's unit of the server's limit
    quint64 ticket = 0;         // the session's operation that entered it
    bool onCommandLane = false; // where the handle lives
};
