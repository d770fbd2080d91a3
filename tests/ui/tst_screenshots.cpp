/*
 * Brings the window into one scene after another and writes each as a PNG. The scenes get their
 * window from window(), which fills a local folder first; then they show it, put its store into
 * the wanted state, grab it and hand the picture to save(). initTestCase() has to come first,
 * since it sets the folder save() writes to and applies the theme; a skip there skips the scenes
 * too. The last scene also needs a running SSH server and real transfers, so it is the one that
 * depends on timing.
 */
#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "ui/BrowserView.h"
#include "ui/SiteEditor.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPainter>

// Saves pictures of the window for people to look at, into the folder named
// by PELINOR_SCREENSHOTS (scripts/screenshots.sh sets it); skipped without it.
class TestScreenshots final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstStart();
    void newSiteEditor();
    void toast();
    void connectedSession();

private:
    bool save(const QPixmap& picture, const QString& name);
    // Called without arguments, it gives a window with no saved sites, as on a first start.
    std::unique_ptr<WindowFixture> window(const QList<Site>& sites = {}, const QString& selected = {});

    QString m_folder;
};

namespace {

// Fixed IDs, so that a scene can name the site to select without searching the list.
const QString nasID = QStringLiteral("5A1E0000-0000-0000-0000-000000000001");
const QString vpsID = QStringLiteral("5A1E0000-0000-0000-0000-000000000002");

// The two sites differ on purpose in port and start folder: 22 with /volume1, and 2222 with none.
QList<Site> savedSites()
{
    return {Site{nasID, QStringLiteral("家里 NAS"), QStringLiteral("192.168.1.20"), 22,
                 QStringLiteral("admin"), false, QStringLiteral("/volume1")},
            Site{vpsID, QStringLiteral("香港 VPS"), QStringLiteral("sftp.example.com"), 2222,
                 QStringLiteral("deploy"), false, QString()}};
}

// A file that cannot be opened is left out without an error and would only be missing from the
// picture.
void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

} // namespace

void TestScreenshots::initTestCase()
{
    m_folder = qEnvironmentVariable("PELINOR_SCREENSHOTS");
    if (m_folder.isEmpty())
        QSKIP("PELINOR_SCREENSHOTS names no folder");
    // mkpath() also succeeds when the folder is already there, so a second run replaces the
    // earlier pictures.
    QVERIFY(QDir().mkpath(m_folder));
    TestSettings::isolate();
    Theme::apply(*qApp);
}

// Returns the fixture unshown; the caller shows it and checks that this worked.
std::unique_ptr<WindowFixture> TestScreenshots::window(const QList<Site>& sites, const QString& selected)
{
    auto f = std::make_unique<WindowFixture>(sites, selected);
    QDir(f->path(QString())).mkdir(QStringLiteral("照片"));
    writeFile(f->path(QStringLiteral("报告 2024.pdf")), 2 * 1024 * 1024 + 300 * 1024);
    writeFile(f->path(QStringLiteral("会议记录.txt")), 1536);
    // The folder and files were made after the fixture, so the store has to read the local folder
    // again to list them. connectedSession() looks up 会议记录.txt in that listing.
    f->store->refreshLocal();
    f->window->resize(1280, 800);
    return f;
}

bool TestScreenshots::save(const QPixmap& picture, const QString& name)
{
    return picture.save(QDir(m_folder).filePath(name), "PNG");
}

void TestScreenshots::firstStart()
{
    auto f = window();
    QVERIFY(f->show());
    QVERIFY(save(f->window->grab(), QStringLiteral("1-first-start.png")));
}

void TestScreenshots::newSiteEditor()
{
    auto f = window(savedSites(), nasID);
    QVERIFY(f->show());
    // Opens the editor by Ctrl+N, as a user would; the sheet may take a few turns of the event
    // loop to appear, hence the wait.
    QTest::keyClick(f->window.get(), Qt::Key_N, Qt::ControlModifier);
    SiteEditor* editor = f->window->browser()->siteEditor();
    QTRY_VERIFY(editor->isVisible());

    // The sheet hangs from the top of the window's content, centred.
    QPixmap picture = f->window->grab();
    // The sheet is grabbed by itself and painted in by hand. The window is dimmed before that, or
    // the shade would cover the sheet as well. A sheet 480 wide on a picture 1280 wide starts at x
    // = (1280 - 480) / 2 = 400.
    const QPixmap sheet = editor->grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
    const QPoint at((picture.width() - sheet.width()) / 2, f->window->menuBar()->height());
    painter.drawPixmap(at, sheet);
    // The painter must let go of the picture before it is saved.
    painter.end();
    QVERIFY(save(picture, QStringLiteral("2-new-site.png")));
    QVERIFY(save(sheet, QStringLiteral("2-new-site-sheet.png")));
}

void TestScreenshots::toast()
{
    auto f = window(savedSites(), vpsID);
    QVERIFY(f->show());
    // Grabbed right after the flash, because a toast hides again by itself.
    f->store->flash(QStringLiteral("先在远程选文件"));
    QVERIFY(save(f->window->grab(), QStringLiteral("3-toast.png")));
}

void TestScreenshots::connectedSession()
{
    // Declared before the window's fixture and so destroyed after it: the server outlives the
    // window connected to it.
    SshdServer sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.skipReason()));
    sshd.makeFolder(QStringLiteral("备份"));
    sshd.makeFolder(QStringLiteral("docs"));
    sshd.put(QStringLiteral("报告.pdf"), QByteArray(12 * 1024, 'p'));
    sshd.put(QStringLiteral("data.csv"), QByteArray(3 * 1024, 'c'));
    // Unreadable for the account: its download fails.
    const QString locked = sshd.localPath(sshd.put(QStringLiteral("locked.bin"), QByteArray(4096, 'l')));
    QVERIFY(QFile::setPermissions(locked, {}));
    // Big enough to be caught halfway.
    const QString big = sshd.localPath(sshd.put(QStringLiteral("大文件.iso"), {}));
    // Setting the length on disk gives 536,870,912 bytes without building them in memory for
    // put().
    QVERIFY(QFile::resize(big, qint64(512) * 1024 * 1024));

    const QString testID = QStringLiteral("5A1E0000-0000-0000-0000-000000000003");
    QList<Site> sites = savedSites();
    sites.append(serverSite(sshd, testID, QStringLiteral("测试服务器")));
    auto f = window(sites, testID);
    QVERIFY(f->show());
    connectWindow(*f, sshd, testID);

    // Finds an item by name in the current listing. An unknown name gives an empty item, so the
    // names here must match the files made above.
    const auto remote = [&f](const QString& name) {
        for (const RemoteItem& item : f->store->remoteItems()) {
            if (item.name == name)
                return item;
        }
        return RemoteItem{};
    };
    const auto local = [&f](const QString& name) {
        for (const LocalItem& item : f->store->localItems()) {
            if (item.name == name)
                return item;
        }
        return LocalItem{};
    };

    // Three jobs: one done, one failed, one running when the picture is taken.
    f->store->enqueueUpload(local(QStringLiteral("会议记录.txt")));
    f->store->enqueueDownload(remote(QStringLiteral("locked.bin")));
    QTRY_VERIFY_WITH_TIMEOUT(f->store->transfers().at(0).state != TransferState::running &&
                                 f->store->transfers().at(1).state != TransferState::running,
                             30000);
    // The selections and the last download wait until the store is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!f->store->busy(), 30000);
    f->store->setRemoteSelection(
        {remote(QStringLiteral("报告.pdf")).path, remote(QStringLiteral("data.csv")).path});
    f->store->setLocalSelection({local(QStringLiteral("会议记录.txt")).path});
    f->store->enqueueDownload(remote(QStringLiteral("大文件.iso")));
    // A quarter through, so that its bar shows.
    const auto& running = f->store->transfers();
    // A quarter of 512 MiB is 134,217,728 bytes. The wait also ends when the job stops running, so
    // that the comparison below fails at once instead of after 30 seconds. The other two jobs have
    // ended by now, so a running job at index 0 can only be the big download.
    QTRY_VERIFY_WITH_TIMEOUT(running.at(0).doneBytes * 4 >= running.at(0).totalBytes ||
                                 running.at(0).state != TransferState::running,
                             30000);
    QCOMPARE(running.at(0).state, TransferState::running);
    QVERIFY(save(f->window->grab(), QStringLiteral("4-connected.png")));
    // Lets the download end before the window and the server are torn down.
    QTRY_VERIFY_WITH_TIMEOUT(f->store->transfers().at(0).state != TransferState::running, 60000);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
