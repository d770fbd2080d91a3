#pragma once

#include "Await.h"
#include "remote/SFTPSession.h"

#include <QStringList>

// The names the session's working folder lists, sorted; "<failed: …>"
// when the listing fails.
inline QStringList listedNames(SFTPSession& session)
{
    QFuture<RemoteListing> listing = session.list();
    if (!outcome(listing).isEmpty())
        return {QStringLiteral("<failed: %1>").arg(errorOf(listing))};
    QStringList names;
    for (const RemoteItem& item : listing.result().items)
        names.append(item.name);
    names.sort();
    return names;
}
