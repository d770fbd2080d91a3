#pragma once

#include <QWidget>

class BarButton;
class QListView;
class SiteListModel;
class Store;

// The sidebar: the saved sites, one selectable at a time, with a context
// menu per row, and the bar with "添加站点" at the bottom. A double-click
// connects to the site; while another is connected, a toast says so and offers "断开".
class SiteList final : public QWidget {
    Q_OBJECT

public:
    explicit SiteList(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteList)

    QListView* list() const { return m_list; }
    // The list, then "添加站点".
    QList<QWidget*> focusChain() const;

private:
    void showMenu(const QPoint& pos);

    Store& m_store;
    QListView* m_list;
    SiteListModel* m_model;
    BarButton* m_add;
};
