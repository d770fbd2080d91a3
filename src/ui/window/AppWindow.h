#pragma once

#include <QMainWindow>
#include <functional>

class BrowserView;
class LogWindow;
class QMenu;
class Store;

// The application's one window: the browser view with the menu commands
// "添加站点" (Ctrl+N), the connection item of the menu "连接" (Ctrl+K; "断开" while connected or
// connecting), "本地显示隐藏文件" and "远程显示隐藏文件" (Ctrl+H in that pane), and "日志" (Ctrl+Shift+L, as
// Ctrl+L edits a pane's path), which shows or hides the log window. Its size and its dividers' positions are
// remembered from one run to the next; its size and least size fit the screen it is on (WindowLimits).
// Quitting
// ("退出", Ctrl+Q) or closing it while transfers run asks first.
class AppWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit AppWindow(Store& store, QWidget* parent = nullptr);
    ~AppWindow() override;
    Q_DISABLE_COPY_MOVE(AppWindow)

    BrowserView* browser() const { return m_browser; }
    QAction* addSiteAction() const { return m_addSite; }
    QAction* connectionAction() const { return m_connection; }
    QAction* localHiddenAction() const { return m_localHidden; }
    QAction* remoteHiddenAction() const { return m_remoteHidden; }
    LogWindow* logWindow() const { return m_log; }

    // Writes the window's size and the dividers' positions to the settings.
    void saveLayout() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Connected, or connecting: the connection item reads "断开" then.
    bool linked() const;
    void toggleConnection();
    void restoreLayout();
    // The limits and, when it is larger, the size for the window's screen.
    void fitScreen();
    // A checkable item of menu showing what shown says, running toggle, and taking Ctrl+H inside pane.
    QAction* addHiddenToggle(QMenu* menu, const QString& title, QWidget* pane, std::function<bool()> shown,
                             std::function<void()> toggle);

    Store& m_store;
    BrowserView* m_browser;
    QAction* m_addSite;
    QAction* m_connection;
    QAction* m_localHidden;
    QAction* m_remoteHidden;
    LogWindow* m_log;
};
