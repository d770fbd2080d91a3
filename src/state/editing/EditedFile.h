#pragma once

#include "model/RemoteItem.h"
#include "state/editing/LocalContent.h"

#include <QString>
#include <optional>

// One remote file opened for editing: where its saves go, what the server
// had when it was last downloaded or uploaded, and the local content known
// to be on the server. Main thread only.
struct EditedFile {
    QString remotePath; // where saves go: the file, or the copy saved beside it
    RemoteItem remote;  // the server's file as last downloaded or uploaded
    LocalContent synced;
    bool ready = false;    // downloaded and opened
    bool checking = false; // a save is being compared or uploaded
    bool again = false;    // touched while checking: look once more afterwards
    bool unsaved = false;  // the local content differs from the server's

    // Whether now (a STAT of remotePath) shows that someone else changed
    // or removed the remote file since.
    bool remoteChanged(const std::optional<RemoteItem>& now) const
    {
        return !now || now->isDir || now->size != remote.size || now->modified != remote.modified;
    }
};
