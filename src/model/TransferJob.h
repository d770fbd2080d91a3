#pragma once

#include "model/TransferPhase.h"

#include <QMetaType>
#include <QString>
#include <optional>

enum class TransferKind { upload, download };
enum class TransferState { running, done, failed };

// Why a running copy does not move.
enum class TransferWait {
    none,  // copying, or waiting for its turn
    link,  // the connection dropped; the copy goes on once it is back
    space, // a download: the local disk has no room for it yet; it starts once there is
    user,  // left unfinished when the window last closed; goes on when the user says
};

// How a done copy finished.
enum class TransferFinish {
    plainly,
    // An upload that overwrote the old file where it stands: its folder took
    // no new name, so no copy could be written beside it first.
    inPlace,
    restarted, // the source changed since the partial file was begun: begun again
};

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
    QString error = {};                              // why a failed copy stopped: the error's description
    std::optional<FileTally> files = std::nullopt;   // set on a folder copy's summary row only
    std::optional<double> speed = std::nullopt;      // bytes a second over the last seconds; unknown: nullopt
    TransferWait wait = TransferWait::none;          // read while running only
    TransferFinish finish = TransferFinish::plainly; // read once done only
    QString siteID = {};                             // the site the copy runs against; empty: none known

    // The copy has ended as state: its counts and outcome are set at once,
    // and it no longer waits or runs; a done one finished plainly unless
    // finish says otherwise afterwards.
    void end(TransferState state, qint64 done, qint64 total, const QString& why = {});
    // What the row shows: state, with why a running copy waits or how a
    // done one finished.
    TransferPhase phase() const;
    // The row's status text: a working text, a finished text or the error.
    QString message() const;
};

Q_DECLARE_METATYPE(TransferJob)
