#pragma once

#include "model/RemoteItem.h"
#include "state/editing/LocalContent.h"

#include <QString>
#include <optional>

// Where a file opened for editing stands.
enum class EditPhase {
    downloading,   // being downloaded: not open yet
    synced,        // open, its content what the server has
    unsaved,       // open, its content not on the server: the last save was not uploaded
    checking,      // a save is being compared or uploaded
    checkingAgain, // touched while checking: looked at once more afterwards
};

// One remote file opened for editing: where its saves go, what the server
// had when it was last downloaded or uploaded, the local content known to
// be on the server, and its phase, which moves here only. Main thread only.
class EditedFile final {
public:
    EditedFile(QString remotePath, RemoteItem remote);

    QString remotePath; // where saves go: the file, or the copy saved beside it
    RemoteItem remote;  // the server's file as last downloaded or uploaded
    LocalContent synced;

    EditPhase phase() const { return m_phase; }
    bool isOpen() const { return m_phase != EditPhase::downloading; }

    // Downloaded with content, and opened.
    void opened(const LocalContent& content);
    // A save was reported, the file's stamp now (none: missing, between an
    // editor's steps). True when a check begins: the file is open, no check
    // runs and the stamp is neither the synced one nor the one the last
    // check left unsaved (the user kept it off the server; a change of mode
    // alone, as the check's own, reports the file again). A check running
    // already looks once more when it ends.
    bool beginCheck(const std::optional<LocalStamp>& now);
    // The check has ended, with the local content on the server or not.
    // True when the file was touched meanwhile and is to be checked again.
    bool endCheck(bool onServer);

    // Whether now (a STAT of remotePath) shows that someone else changed
    // or removed the remote file since.
    bool remoteChanged(const std::optional<RemoteItem>& now) const
    {
        return !now || now->isDir || now->size != remote.size || now->modified != remote.modified;
    }

private:
    EditPhase m_phase = EditPhase::downloading;
    LocalStamp m_checked; // what the running or last check looked at
};
