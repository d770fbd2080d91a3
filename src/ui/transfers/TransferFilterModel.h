#pragma once

#include "model/TransferFilter.h"

#include <QSortFilterProxyModel>

// The rows of a TransferListModel that its filter shows, in the same order.
// A row whose phase changes comes or goes at once: under 进行中 a copy that
// ends leaves the list.
class TransferFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TransferFilterModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferFilterModel)

    TransferFilter filter() const { return m_filter; }
    void setFilter(TransferFilter filter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TransferFilter m_filter = TransferFilter::all;
};
