/*
 * Holds a copy of the transfer jobs and serves it to a view by role. setJobs compares a new list
 * with that copy: where the list only grew at the front it inserts rows and reports the changed
 * ones, which lets the view keep its place, and otherwise it resets the model.
 */
#include "ui/TransferListModel.h"

#include "model/RemoteItem.h"
#include "ui/ItemRoles.h"

#include <algorithm>

namespace {

// A field that data() comes to show must be compared here too, or setJobs will not report its
// changes.
bool sameRow(const TransferJob& a, const TransferJob& b)
{
    return a.id == b.id && a.name == b.name && a.kind == b.kind && a.doneBytes == b.doneBytes &&
           a.totalBytes == b.totalBytes && a.state == b.state && a.message == b.message;
}

// Jobs are only ever added at the front: the old list must be the tail of
// the new one, row for row by id.
bool grewAtFront(const QList<TransferJob>& old, const QList<TransferJob>& jobs)
{
    const qsizetype added = jobs.size() - old.size();
    // A shorter list cannot hold the old one as its tail, and a negative offset would index before
    // its start.
    if (added < 0)
        return false;
    for (qsizetype i = 0; i < old.size(); ++i) {
        // With old ids 2, 1 and new ids 3, 2, 1, added is 1, so old[0] is compared with jobs[1].
        // An empty old list matches whatever the new one holds.
        if (old[i].id != jobs[i + added].id)
            return false;
    }
    return true;
}

} // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent)
{
}

void TransferListModel::setJobs(const QList<TransferJob>& jobs)
{
    if (!grewAtFront(m_jobs, jobs)) {
        beginResetModel();
        m_jobs = jobs;
        endResetModel();
        return;
    }
    const int added = int(jobs.size() - m_jobs.size());
    if (added > 0) {
        beginInsertRows({}, 0, added - 1);
        // The old rows go in with their old contents, so the loop below can still find and report
        // those that changed.
        m_jobs = jobs.mid(0, added) + m_jobs;
        endInsertRows();
    }
    for (int row = added; row < jobs.size(); ++row) {
        if (sameRow(m_jobs[row], jobs[row]))
            continue;
        m_jobs[row] = jobs[row];
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed);
    }
}

int TransferListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_jobs.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TransferJob& job = m_jobs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return job.name;
    case ItemRoles::id:
        return job.id;
    case messageRole:
        return job.message;
    case uploadRole:
        return job.kind == TransferKind::upload;
    case failedRole:
        return job.state == TransferState::failed;
    case doneTextRole:
        return RemoteItem::sizeString(job.doneBytes);
    case progressRole:
        return progress(job);
    default:
        return {};
    }
}

double TransferListModel::progress(const TransferJob& job)
{
    // Capped, so 120 bytes done of 100 gives 1.0. With a total of zero there is nothing to divide
    // by, and the bar is either empty or, once the job is done, full.
    if (job.totalBytes > 0)
        return std::min(1.0, double(job.doneBytes) / double(job.totalBytes));
    return job.state == TransferState::done ? 1.0 : 0.0;
}
