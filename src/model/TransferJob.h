#pragma once

#include <QMetaType>
#include <QString>

enum class TransferKind { upload, download };
enum class TransferState { running, done, failed };

// One row of the transfer list: one file copied in one direction.
struct TransferJob {
    QString id;
    QString name;
    TransferKind kind = TransferKind::upload;
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;
    TransferState state = TransferState::running;
    QString message;
    QString rate; // speed and time left while running, e.g. "12.4 MB/s，剩余 8 秒"; empty while unknown
};

Q_DECLARE_METATYPE(TransferJob)
