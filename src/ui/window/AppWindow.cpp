#include "ui/window/AppWindow.h"

#include "state/Store.h"
#include "ui/log/LogWindow.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SpeedLimitDialog.h"
#include "ui/window/BrowserView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace {

const QString geometryKey = QStringLiteral("pelinor.window.geometry");
const QString splittersKey = QStringLiteral("pelinor.window.splitters");
constexpr QSize startSize(1280, 800);
// Kept free on the window's screen: the title bar and the frame, and the
// desktop's panels where the platform leaves them in the available area
// (Wayland reports none).
constexpr QSize frameAllowance(16, 80);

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
    // One item per pane, each checked by what its pane shows; Ctrl+H acts on the pane with the focus.
    m_localHidden = addHiddenToggle(
        view, QStringLiteral("本地显示隐藏文件"), m_browser->findChild<LocalPane*>(),
        [this] { return m_store.localHiddenShown(); }, [this] { m_store.toggleLocalHiddenShown(); });
    m_remoteHidden = addHiddenToggle(
        view, QStringLiteral("远程显示隐藏文件"), m_browser->findChild<RemotePane*>(),
        [this] { return m_store.remoteHiddenShown(); }, [this] { m_store.toggleRemoteHiddenShown(); });
    QAction* toggleLog =
        view->addAction(QStringLiteral("日志"), this, [this] { m_log->setVisible(!m_log->isVisible()); });
    toggleLog->setShortcut(LogWindow::key());

    QMenu* connection = menuBar()->addMenu(QStringLiteral("连接"));
    m_connection = connection->addAction(QString(), this, &AppWindow::toggleConnection);
    m_connection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    const auto retitle = [this] {
        m_connection->setText(linked() ? QStringLiteral("断开") : QStringLiteral("连接"));
    };
    QObject::connect(&store, &Store::connectedChanged, this, retitle);
    QObject::connect(&store, &Store::connectingChanged, this, retitle);
    retitle();
    connection->addAction(QStringLiteral("限速…"), this,
                          [this] { SpeedLimitDialog::openOver(this, m_store, QString()); });
    // Files opened for editing go to the desktop's application for their type.
    QObject::connect(&store, &Store::fileToOpen, this, [this](const QString& path) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            m_store.flash(QStringLiteral("没有可以打开此文件的应用"));
    });
    // Sized for the primary screen until the window shows on its own.
    resize(startSize);
    fitScreen();
    restoreLayout();
}

AppWindow::~AppWindow() = default;

void AppWindow::fitScreen()
{
    // The least size belongs to the content (BrowserView's minimum size
    // hint); the menu bar comes on top of it.
    const QSize room = screen()->availableSize() - frameAllowance;
    m_browser->setLimits(WindowLimits::within(room - QSize(0, menuBar()->sizeHint().height())));
    layout()->activate(); // the window's own minimum follows at once
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
}

void AppWindow::showEvent(QShowEvent* event)
{
    // The platform says which screen the window is on once it exists, and
    // again when it moves to another one (fitted once the move is over).
    QObject::connect(windowHandle(), &QWindow::screenChanged, this, &AppWindow::fitScreen,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    fitScreen();
    QMainWindow::showEvent(event);
}

QAction* AppWindow::addHiddenToggle(QMenu* menu, const QString& title, QWidget* pane,
                                    std::function<bool()> shown, std::function<void()> toggle)
{
    QAction* action = menu->addAction(title, this, std::move(toggle));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pane->addAction(action);
    action->setCheckable(true);
    const auto recheck = [action, shown = std::move(shown)] { action->setChecked(shown()); };
    QObject::connect(&m_store, &Store::hiddenShownChanged, action, recheck);
    recheck();
    return action;
}

bool AppWindow::linked() const
{
    // A connect under way is given up as an open link is closed.
    return m_store.connected() || m_store.connecting();
}

void AppWindow::toggleConnection()
{
    // Decided by the state at the moment of the press, not by the title shown.
    if (linked())
        m_store.disconnect();
    else
        m_store.connect();
}

void AppWindow::restoreLayout()
{
    const QSettings stored = settings();
    // On a first run both values are empty, and the default size and dividers stay.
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
    // Asked before anything is saved or closed, so a refusal leaves the window and the stored
    // layout as they were.
    if (!m_store.confirmQuit()) {
        event->ignore();
        return;
    }
    // Saved while the window is still open, with the geometry the user last saw.
    saveLayout();
    QMainWindow::closeEvent(event);
}
