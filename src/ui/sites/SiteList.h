#pragma once

#include <QWidget>

class BarButton;
class QListView;
class QMenu;
struct Site;
class SiteListModel;
class Store;

// The sidebar: the saved sites, one selectable at a time, with a context
// menu per row (书签, 限速…), and the bar with "添加站点" at the bottom. A double-click
// connects to the site; while another is connected, a toast says so and offers "断开".
class SiteList final : public QWidget {
    Q_OBJECT

public:
    explicit SiteList(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteList)

    QListView* list() const { return m_list; }
    // The list, then "添加站点".
    QList<QWidget*> focusChain() const;
    // The current site's bookmarks (the connected site's, else the selected one's) as a menu at its row
    // (Ctrl+B); Ctrl+D adds the folders shown now to them.
    void showBookmarks();

private:
    void showMenu(const QPoint& pos);
    // One action per bookmark of site, then "添加当前文件夹".
    void fillBookmarks(QMenu* menu, const Site& site);
    QString currentSiteID() const;

    Store& m_store;
    QListView* m_list;
    SiteListModel* m_model;
    BarButton* m_add;
};
