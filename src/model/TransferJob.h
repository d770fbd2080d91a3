#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

enum class TransferKind { upload, download };
enum class TransferState { running, done, failed };

// What a folder copy's summary row counts: its files rather than one file's bytes.
struct FileTally {
    bool planned = false; // false while the trees are still being walked
    int all = 0;
    int finished = 0; // done or failed
    int failed = 0;
    int skipped = 0; // links and special files left out
};

// One row of the transfer list: one file copied in one direction, or the
// summary row of a folder copy. Typed state only; TransferText writes it.
struct TransferJob {
    QString id;
    QString name;
    TransferKind kind = TransferKind::upload;
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;
    TransferState state = TransferState::running;
    QString error = {};                            // why a failed copy stopped: the error's description
    std::optional<FileTally> files = std::nullopt; // set on a folder copy's summary row only
    std::optional<double> speed = std::nullopt;    // bytes a second over the last seconds; unknown: nullopt
    // An upload that overwrote the old file where it stands: its folder took
    // no new name, so no copy could be written beside it first.
    bool inPlace = false;
    bool waitingForLink = false; // the connection dropped; the copy goes on once it is back
    bool restarted = false;      // the source changed since the partial file was begun: begun again
    bool paused = false;         // left unfinished when the window last closed; goes on when the user says

    // The copy has ended as state: its counts and outcome are set at once,
    // and it no longer waits or runs.
    void end(TransferState state, qint64 done, qint64 total, const QString& why = {});
    // The row's status text: a working text, a finished text or the error.
    QString message() const;
};

Q_DECLARE_METATYPE(TransferJob)
