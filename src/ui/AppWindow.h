#pragma once

#include <QMainWindow>

class BrowserView;
class Store;

// The application's one window: the browser view with the two menu commands,
// "添加站点" (Ctrl+N) and the connection item of the menu "连接" (Ctrl+K).
class AppWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit AppWindow(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AppWindow)

    BrowserView* browser() const { return m_browser; }
    QAction* addSiteAction() const { return m_addSite; }
    QAction* connectionAction() const { return m_connection; }

private:
    void toggleConnection();

    Store& m_store;
    BrowserView* m_browser;
    QAction* m_addSite;
    QAction* m_connection;
};
