#pragma once

#include "model/SpeedLimits.h"
#include "model/TransferJob.h"
#include "remote/ResumeRecord.h"
#include "state/transfers/DownloadRoom.h"
#include "state/transfers/TransferRate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class TransferCancel;

// What Store keeps to stop, repeat and time its transfers (see
// StoreTransferControl.cpp). Main thread only.
struct TransferControl {
    // How a job was started, so that it can run again.
    struct Order {
        TransferKind kind = TransferKind::upload;
        QString name;        // the row's name
        QString source;      // a local path for an upload, an absolute remote path for a download
        QString destination; // an absolute remote path for an upload, a local path for a download
        qint64 size = 0;
        QString siteID = {}; // the site it runs against
        // Where an interrupted attempt left its partial file: the next goes on from there.
        std::shared_ptr<ResumeRecord> resume = std::make_shared<ResumeRecord>();
    };

    QHash<QString, Order> orders; // by job id
    // Finished jobs not yet shown done: the saved queue leaves them out.
    QSet<QString> finishing;
    // Cancelled uploads whose hidden file waits on a server not connected
    // now: removed at the next connection to their site.
    QList<Order> strays;
    QHash<QString, std::shared_ptr<TransferCancel>> cancels;  // running jobs, by id
    QHash<QString, std::function<void(bool failed)>> waiting; // jobs waiting for the link, with their ends
    QHash<QString, TransferRate> rates;                       // running jobs with progress, by id
    DownloadRoom room;                                        // downloads begun as the local disk has room
    QElapsedTimer clock;                                      // monotonic: stamps progress reports
    QTimer tick;                                              // speeds are written again each second
    QTimer summaryDue;                                        // coalesces changes of the queue's line
    QString summary;                                          // "3 个任务进行中 · 38.2 MB/s", or empty
    SpeedLimits globalLimits;                                 // every site's, see Store::setSpeedLimits
};
