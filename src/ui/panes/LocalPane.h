/*
 * Declares a pane whose handlers take row ids from its table and act on a shared Store.
 */
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class BarButton;
class FilePane;
class Store;

// The left pane: the local folder's listing, with "选择目录" and "上传".
class LocalPane final : public QWidget {
    Q_OBJECT

public:
    explicit LocalPane(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LocalPane)

private:
    void redraw();
    void showMenu(const QSet<QString>& ids, const QPoint& globalPos);
    void upload(const QSet<QString>& ids);
    void open(const QSet<QString>& ids);
    void activate(const QSet<QString>& ids);

    // Must outlive the pane, whose button and key handlers also hold it by reference.
    Store& m_store;
    FilePane* m_pane;
    // Enabled by redraw while connected.
    BarButton* m_upload;
};
