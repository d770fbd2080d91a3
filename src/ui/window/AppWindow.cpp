#include "ui/window/AppWindow.h"

#include "state/Store.h"
#include "ui/log/LogWindow.h"
#include "ui/sites/SpeedLimitDialog.h"
#include "ui/window/BrowserView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QSettings>

namespace {

const QString geometryKey = QStringLiteral("pelinor.window.geometry");
const QString splittersKey = QStringLiteral("pelinor.window.splitters");

QSettings settings()
{
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

} // namespace

AppWindow::AppWindow(Store& store, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_browser(new BrowserView(store)),
      m_log(new LogWindow(store.log(), this))
{
    setWindowTitle(QStringLiteral("Pelinor"));
    // The 980 by 620 minimum belongs to the content (BrowserView's minimum
    // size hint); the menu bar comes on top of it.
    resize(1280, 800);
    setCentralWidget(m_browser);

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    m_addSite = file->addAction(QStringLiteral("添加站点"), this, [this] { m_store.beginNewSite(); });
    m_addSite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    // Through closing the window, which asks first while transfers run.
    QAction* quit = file->addAction(QStringLiteral("退出"), this, [this] {
        if (close())
            QApplication::quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看"));
    m_hidden = view->addAction(QStringLiteral("显示隐藏文件"), this, [this] { m_store.toggleHiddenShown(); });
    m_hidden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_hidden->setCheckable(true);
    const auto recheck = [this] {
        m_hidden->setChecked(m_store.localHiddenShown() && m_store.remoteHiddenShown());
    };
    QObject::connect(&store, &Store::hiddenShownChanged, this, recheck);
    recheck();
    QAction* toggleLog =
        view->addAction(QStringLiteral("日志"), this, [this] { m_log->setVisible(!m_log->isVisible()); });
    toggleLog->setShortcut(LogWindow::key());

    QMenu* connection = menuBar()->addMenu(QStringLiteral("连接"));
    m_connection = connection->addAction(QString(), this, &AppWindow::toggleConnection);
    m_connection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    const auto retitle = [this] {
        m_connection->setText(m_store.connected() ? QStringLiteral("断开") : QStringLiteral("连接"));
    };
    QObject::connect(&store, &Store::connectedChanged, this, retitle);
    retitle();
    connection->addAction(QStringLiteral("限速…"), this,
                          [this] { SpeedLimitDialog::openOver(this, m_store, QString()); });
    // Files opened for editing go to the desktop's application for their type.
    QObject::connect(&store, &Store::fileToOpen, this, [this](const QString& path) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            m_store.flash(QStringLiteral("没有可以打开此文件的应用"));
    });
    restoreLayout();
}

AppWindow::~AppWindow() = default;

void AppWindow::toggleConnection()
{
    // Decided by the state at the moment of the press, not by the title shown.
    if (m_store.connected())
        m_store.disconnect();
    else
        m_store.connect();
}

void AppWindow::restoreLayout()
{
    const QSettings stored = settings();
    const QByteArray geometry = stored.value(geometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray splitters = stored.value(splittersKey).toByteArray();
    if (!splitters.isEmpty())
        m_browser->restoreSplitters(splitters);
}

void AppWindow::saveLayout() const
{
    QSettings stored = settings();
    stored.setValue(geometryKey, saveGeometry());
    stored.setValue(splittersKey, m_browser->saveSplitters());
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    if (!m_store.confirmQuit()) {
        event->ignore();
        return;
    }
    saveLayout();
    QMainWindow::closeEvent(event);
}
