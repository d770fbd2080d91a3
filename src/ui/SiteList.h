#pragma once

#include <QWidget>

class QListView;
class SiteListModel;
class Store;

// The sidebar: the saved sites, one selectable at a time, with a context
// menu per row, and the bar with "添加站点" at the bottom.
class SiteList final : public QWidget {
    Q_OBJECT

public:
    explicit SiteList(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteList)

private:
    void showMenu(const QPoint& pos);

    Store& m_store;
    QListView* m_list;
    SiteListModel* m_model;
};
