#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "ui/sites/SiteEditor.h"
#include "ui/theme/Theme.h"
#include "ui/window/BrowserView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QWindow>

// Run by scripts/wayland-check.sh inside a headless Weston: the window on
// Qt's own Wayland platform connects to a real sshd, opens the editor for a
// new site, and the compositor's picture of its output (weston-screenshooter)
// is saved with the window's and the editor's own, into the folder named by
// PELINOR_WAYLAND_SHOTS.
class WaylandCheck final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void connectsAndOpensTheEditor();

private:
    // The compositor's picture of its whole output, saved under name.
    void saveCompositorPicture(const QString& name);

    QDir m_folder;
};

void WaylandCheck::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    const QString folder = qEnvironmentVariable("PELINOR_WAYLAND_SHOTS");
    QVERIFY2(!folder.isEmpty(), "PELINOR_WAYLAND_SHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    m_folder = QDir(folder);
    TestSettings::isolate();
    Theme::apply(*qApp);
}

void WaylandCheck::connectsAndOpensTheEditor()
{
    SshdServer sshd;
    QVERIFY2(sshd.start(), qPrintable(sshd.skipReason()));
    sshd.makeFolder(QStringLiteral("备份"));
    sshd.put(QStringLiteral("报告.pdf"), QByteArray(12 * 1024, 'p'));

    const QString id = QStringLiteral("5A1E0000-0000-0000-0000-00000000000A");
    WindowFixture f({serverSite(sshd, id, QStringLiteral("测试服务器"))}, id);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // The whole window fits the compositor's output.
    const QSize room = f.window->screen()->availableSize();
    qInfo("output %d×%d at scale %g, window %d×%d", room.width(), room.height(),
          f.window->devicePixelRatioF(), f.window->frameGeometry().width(),
          f.window->frameGeometry().height());
    QVERIFY(f.window->frameGeometry().width() <= room.width() &&
            f.window->frameGeometry().height() <= room.height());

    // Through the menu's actions: a headless compositor has no keyboard to
    // focus the window with, so its shortcuts would not reach it.
    KeychainStore::setPassword(sshd.password(), id);
    f.window->connectionAction()->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(f.store->connected() && !f.store->busy(), qPrintable(f.store->status()), 30000);
    QTRY_VERIFY(!f.store->remoteItems().isEmpty());

    f.window->addSiteAction()->trigger();
    SiteEditor* editor = f.window->browser()->siteEditor();
    QTRY_VERIFY(editor->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QCOMPARE(editor->windowHandle()->transientParent(), f.window->windowHandle());

    QVERIFY(f.window->grab().save(m_folder.filePath(QStringLiteral("wayland-window.png")), "PNG"));
    QVERIFY(editor->grab().save(m_folder.filePath(QStringLiteral("wayland-editor.png")), "PNG"));
    saveCompositorPicture(QStringLiteral("wayland-output.png"));
}

void WaylandCheck::saveCompositorPicture(const QString& name)
{
    // Weston draws what the windows last committed; give it that frame.
    QTest::qWait(500);
    const QDir shots(m_folder.filePath(QStringLiteral("screenshooter")));
    QVERIFY(QDir().mkpath(shots.path()));
    QProcess shooter;
    shooter.setWorkingDirectory(shots.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    QVERIFY(shooter.waitForFinished(30000));
    QVERIFY2(shooter.exitStatus() == QProcess::NormalExit && shooter.exitCode() == 0,
             shooter.readAllStandardError().constData());
    // It names its file by the time; there is one.
    const QStringList taken = shots.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
    QCOMPARE(taken.size(), 1);
    // Of the whole output, in its pixels.
    const QImage picture(shots.filePath(taken.first()));
    const QScreen* output = QGuiApplication::primaryScreen();
    QCOMPARE(picture.size(), output->size() * output->devicePixelRatio());
    QFile::remove(m_folder.filePath(name));
    QVERIFY(QFile::rename(shots.filePath(taken.first()), m_folder.filePath(name)));
    QVERIFY(QDir(shots.path()).removeRecursively());
}

QTEST_MAIN(WaylandCheck)
#include "waylandcheck.moc"
