/*
 * Builds the main window around one BrowserView and turns menu commands into calls on Store. The
 * window keeps no connection state of its own: the connection item takes its title from Store when
 * built and again at each connectedChanged, and a press asks Store afresh which way to go.
 */
#include "ui/AppWindow.h"

#include "state/Store.h"
#include "ui/BrowserView.h"

#include <QApplication>
#include <QMenuBar>

AppWindow::AppWindow(Store& store, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_browser(new BrowserView(store))
{
    setWindowTitle(QStringLiteral("Pelinor"));
    setMinimumSize(980, 620);
    resize(1280, 800);
    setCentralWidget(m_browser);

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    m_addSite = file->addAction(QStringLiteral("添加站点"), this, [this] { m_store.beginNewSite(); });
    m_addSite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("退出"), this, [] { QApplication::quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* connection = menuBar()->addMenu(QStringLiteral("连接"));
    m_connection = connection->addAction(QString(), this, &AppWindow::toggleConnection);
    m_connection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // The action starts with empty text, so this runs once below as well as on the signal; without
    // that first call the item would stay blank until the connection state changed.
    const auto retitle = [this] {
        m_connection->setText(m_store.connected() ? QStringLiteral("断开") : QStringLiteral("连接"));
    };
    QObject::connect(&store, &Store::connectedChanged, this, retitle);
    retitle();
}

void AppWindow::toggleConnection()
{
    // Decided by the state at the moment of the press, not by the title shown.
    if (m_store.connected())
        m_store.disconnect();
    else
        m_store.connect();
}
