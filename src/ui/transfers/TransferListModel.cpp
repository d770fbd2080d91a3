/*
 * Holds its own copy of the jobs and answers the view from it. Each change to the list is made
 * between Qt's begin and end calls, so that proxies and views can keep their indexes right. The
 * texts are worked out in data at each request from the job and the site names, so no derived text
 * has to be kept in step.
 */
#include "ui/transfers/TransferListModel.h"

#include "model/TransferText.h"
#include "ui/widgets/ItemRoles.h"

#include <algorithm>

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent)
{
}

void TransferListModel::setJobs(const QList<TransferJob>& jobs)
{
    beginResetModel();
    m_jobs = jobs;
    endResetModel();
}

void TransferListModel::addJob(const TransferJob& job)
{
    beginInsertRows({}, 0, 0);
    m_jobs.prepend(job);
    endInsertRows();
}

void TransferListModel::changeJob(int row, const TransferJob& job)
{
    if (row < 0 || row >= m_jobs.size())
        return;
    m_jobs[row] = job;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
}

void TransferListModel::removeJob(int row)
{
    // Checked before beginRemoveRows: once a removal is announced it has to be carried through to
    // endRemoveRows.
    if (row < 0 || row >= m_jobs.size())
        return;
    beginRemoveRows({}, row, row);
    m_jobs.removeAt(row);
    endRemoveRows();
}

void TransferListModel::setSiteNames(const QHash<QString, QString>& names)
{
    if (names == m_siteNames)
        return;
    m_siteNames = names;
    // Without jobs the range would end at row -1. Only the two roles that use a site's name are
    // reported as changed.
    if (!m_jobs.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_jobs.size()) - 1), {lineRole, Qt::ToolTipRole});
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
        return TransferText::of(job).message;
    case lineRole:
        return TransferText::of(job, siteName(job)).line;
    case Qt::ToolTipRole: {
        const QString site = siteName(job);
        return site.isEmpty() ? QVariant() : TransferText::siteLine(site);
    }
    case uploadRole:
        return job.kind == TransferKind::upload;
    case failedRole:
        return job.phase() == TransferPhase::failed;
    case doneTextRole:
        return TransferText::of(job).done;
    case progressRole:
        return progress(job);
    case runningRole:
        return isUnderWay(job.phase());
    case phaseRole:
        return QVariant::fromValue(job.phase());
    default:
        return {};
    }
}

double TransferListModel::progress(const TransferJob& job)
{
    // Divided as doubles to keep the fraction: 512 of 2048 bytes gives 0.25, while 3000 of 2048 is
    // held at 1.0.
    if (job.totalBytes > 0)
        return std::min(1.0, double(job.doneBytes) / double(job.totalBytes));
    return job.state == TransferState::done ? 1.0 : 0.0;
}
