#pragma once

#include "model/TransferJob.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// The transfer jobs of this run, newest first. New jobs arrive as inserted
// rows at the top, changed jobs as changed rows and cleared jobs as removed
// rows, as Store names them, so a growing byte count redraws only its own row.
// A row's tooltip names its site, and so does a paused row's line.
class TransferListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        messageRole = Qt::UserRole + 2, // the job's message
        lineRole,                       // the message with the speed and time left while running
        uploadRole,                     // true for an upload, false for a download
        failedRole,                     // true once the job failed
        doneTextRole,                   // the bytes done, as sizeString writes them
        progressRole,                   // the bar's fill, 0.0 to 1.0
        runningRole,                    // true while the job is under way (isUnderWay): it can be stopped
        phaseRole,                      // the job's TransferPhase
    };

    explicit TransferListModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferListModel)

    // A new list: the model is reset.
    void setJobs(const QList<TransferJob>& jobs);
    // A new job at the top.
    void addJob(const TransferJob& job);
    // The job at row has changed.
    void changeJob(int row, const TransferJob& job);
    // The job at row has left the list.
    void removeJob(int row);
    // The sites' display names by id, for the rows' tooltips and paused lines.
    void setSiteNames(const QHash<QString, QString>& names);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // How full a job's bar is: done over total, at most 1; a job without a
    // positive total is full once done and empty otherwise.
    static double progress(const TransferJob& job);

private:
    // The display name of the job's site; empty when it is not known.
    QString siteName(const TransferJob& job) const { return m_siteNames.value(job.siteID); }

    QList<TransferJob> m_jobs;
    QHash<QString, QString> m_siteNames; // by site id
};
