#pragma once

#include <QWidget>

class QLabel;
class QListView;
class PathLabel;
class Spinner;
class Store;
class TransferListModel;

// The bottom of the detail area: the status line ("传输", the status text
// and a spinner while busy) over the list of every transfer of this run.
class TransferSection final : public QWidget {
    Q_OBJECT

public:
    explicit TransferSection(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TransferSection)

private:
    void redraw();

    Store& m_store;
    PathLabel* m_status;
    Spinner* m_spinner;
    QLabel* m_empty;
    QListView* m_list;
    TransferListModel* m_model;
};
