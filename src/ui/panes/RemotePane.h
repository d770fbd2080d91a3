#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class BarButton;
class FilePane;
class QLabel;
class Store;

// The right pane: the current remote folder, with the connection button
// ("断开" while connected or connecting) and the remote commands; a hint
// lies over the table while not connected.
class RemotePane final : public QWidget {
    Q_OBJECT

public:
    explicit RemotePane(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(RemotePane)

private:
    void redraw();
    bool listedEntrySelected() const;
    void showMenu(const QSet<QString>& ids, const QPoint& globalPos);
    void download(const QSet<QString>& ids);
    void open(const QSet<QString>& ids);
    void edit(const QSet<QString>& ids);
    void activate(const QSet<QString>& ids);

    Store& m_store;
    FilePane* m_pane;
    QLabel* m_hint;
    BarButton* m_connect;
    BarButton* m_disconnect;
    BarButton* m_download;
    BarButton* m_makeFolder;
    BarButton* m_rename;
    BarButton* m_delete;
};
