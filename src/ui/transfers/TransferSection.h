#pragma once

#include <QWidget>

class BarButton;
class QLabel;
class PathLabel;
class Spinner;
class Store;
class TransferList;
class TransferListModel;

// The bottom of the detail area: the status line ("传输", the status text
// and a spinner while busy, the queue's speed while jobs run, "清除已完成")
// over the list of every transfer of this run. A running job's row cancels
// it from its button; each row's menu cancels, retries and clears. The list
// takes the focus: Delete cancels the job under the cursor, the menu key
// opens its menu.
class TransferSection final : public QWidget {
    Q_OBJECT

public:
    explicit TransferSection(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferSection)

    // "清除已完成", then the list.
    QList<QWidget*> focusChain() const;

private:
    void redraw();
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
    TransferList* m_list;
    TransferListModel* m_model;
};
