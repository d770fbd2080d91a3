#pragma once

#include "model/TransferFilter.h"

#include <QWidget>

class BarButton;
class QLabel;
class PathLabel;
class Spinner;
class Store;
class TransferFilterBar;
class TransferFilterModel;
class TransferList;
class TransferListModel;

// The bottom of the detail area: the status line ("传输", the status text
// and a spinner while busy, the queue's speed while jobs run, the filters
// 全部 / 进行中 / 失败 / 完成, "清除已完成") over the list of the transfers of
// this run that the filter shows. A running job's row cancels it from its
// button; each row's menu cancels, retries and clears. The list takes the
// focus: Delete cancels the job under the cursor, the menu key opens its menu.
class TransferSection final : public QWidget {
    Q_OBJECT

public:
    explicit TransferSection(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferSection)

    // The filters, "清除已完成", then the list.
    QList<QWidget*> focusChain() const;

private:
    // The status, and the list with its filters and "清除已完成" once there
    // is a job; before that, that there is none.
    void redraw();
    void showFilter(TransferFilter filter);
    void showSiteNames();
    // Enables "清除已完成" while a job is done: looked at where a done job may
    // have gone; one that becomes done enables it at once.
    void recheckClear();
    void showMenu(const QPoint& pos);

    Store& m_store;
    PathLabel* m_status;
    Spinner* m_spinner;
    QLabel* m_summary;
    BarButton* m_clear;
    QLabel* m_empty;
    TransferFilterBar* m_filterBar;
    TransferList* m_list;
    TransferListModel* m_model;      // every job, as Store lists them
    TransferFilterModel* m_filtered; // the jobs the filter shows, as the list shows them
};
