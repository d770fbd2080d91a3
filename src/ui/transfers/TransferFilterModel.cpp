/*
 * Narrows the transfer list to the rows whose phase the current filter shows, asking
 * transferFilter::shows() for each.
 */
#include "ui/transfers/TransferFilterModel.h"

#include "ui/transfers/TransferListModel.h"

TransferFilterModel::TransferFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Only the phase decides; a row is looked at again whenever it changes.
    setFilterRole(TransferListModel::phaseRole);
    setDynamicSortFilter(true);
}

void TransferFilterModel::setFilter(TransferFilter filter)
{
    if (filter == m_filter)
        return;
    // Set before the invalidation, which runs filterAcceptsRow() again and has to find the new
    // filter there.
    m_filter = filter;
    invalidateRowsFilter();
}

bool TransferFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    return transferFilter::shows(m_filter, row.data(TransferListModel::phaseRole).value<TransferPhase>());
}
