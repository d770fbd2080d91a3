#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/sites/SiteEditor.h"
#include "ui/theme/Theme.h"
#include "ui/window/BrowserView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

// Saves pictures of the window for people to look at, into the folder named
// by PELINOR_SCREENSHOTS (scripts/screenshots.sh sets it). Drawn at a device
// pixel ratio above 1 (QT_SCALE_FACTOR), the files are named "…@1.5x.png",
// "…@2x.png". Windows open on the first screen of screens.json beside this
// file (3840 by 2400 pixels: room for the largest picture, 1600 by 1000, at
// a scale of 2); the second, 1280 by 720 pixels, is the small screen.
class Screenshots final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstStart();
    void minimumSize();
    void large();
    void newSiteEditor();
    void editorValidation();
    void folderChooser();
    void toast();
    void connectedSession();
    void smallScreen();

private:
    bool save(const QPixmap& picture, const QString& name);
    std::unique_ptr<WindowFixture> window(const QList<Site>& sites = {}, const QString& selected = {});
    QPixmap withSheet(const WindowFixture& f);

    QString m_folder;
    // A member because installTranslator() does not take ownership: the translator has to live as
    // long as its texts are in use.
    QTranslator m_qtTexts;
};

namespace {

const QString nasID = QStringLiteral("5A1E0000-0000-0000-0000-000000000001");
const QString vpsID = QStringLiteral("5A1E0000-0000-0000-0000-000000000002");

QList<Site> savedSites()
{
    return {Site{nasID, QStringLiteral("家里 NAS"), QStringLiteral("192.168.1.20"), 22,
                 QStringLiteral("admin"), false, QStringLiteral("/volume1")},
            Site{vpsID, QStringLiteral("香港 VPS"), QStringLiteral("sftp.example.com"), 2222,
                 QStringLiteral("deploy"), false, QString()}};
}

// Fills the file with size bytes of 'x'. A file that cannot be opened is passed over silently and
// would just be absent from the picture.
void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

} // namespace

void Screenshots::initTestCase()
{
    m_folder = qEnvironmentVariable("PELINOR_SCREENSHOTS");
    // An unset variable reads as empty as well. Skipping in initTestCase() skips all the slots, so
    // an ordinary test run writes no pictures.
    if (m_folder.isEmpty())
        QSKIP("PELINOR_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(m_folder));
    TestSettings::isolate();
    Theme::apply(*qApp);
    // Qt's own texts in Chinese, as the application loads them.
    if (m_qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&m_qtTexts);
}

// Returns the window still hidden, so a caller can resize it before show(). The sample entries are
// created first and refreshLocal() comes after them, so that the local list includes them. The
// PDF's size is 2097152 + 307200 = 2404352 bytes.
std::unique_ptr<WindowFixture> Screenshots::window(const QList<Site>& sites, const QString& selected)
{
    auto f = std::make_unique<WindowFixture>(sites, selected);
    QDir(f->path(QString())).mkdir(QStringLiteral("照片"));
    writeFile(f->path(QStringLiteral("报告 2024.pdf")), 2 * 1024 * 1024 + 300 * 1024);
    writeFile(f->path(QStringLiteral("会议记录.txt")), 1536);
    f->store->refreshLocal();
    f->window->resize(1280, 800);
    return f;
}

bool Screenshots::save(const QPixmap& picture, const QString& name)
{
    QString file = name;
    if (picture.devicePixelRatio() > 1)
        file.replace(QStringLiteral(".png"),
                     QStringLiteral("@%1x.png").arg(QString::number(picture.devicePixelRatio())));
    return picture.save(QDir(m_folder).filePath(file), "PNG");
}

// The window dimmed under the editor sheet, which hangs from the top of the
// window's content, centred.
QPixmap Screenshots::withSheet(const WindowFixture& f)
{
    SiteEditor* editor = f.window->browser()->siteEditor();
    QPixmap picture = f.window->grab();
    const QPixmap sheet = editor->grab();
    QPainter painter(&picture);
    // Alpha 60 of 255 darkens the window by a little under a quarter.
    painter.fillRect(QRect(QPoint(), f.window->size()), QColor(0, 0, 0, 60));
    painter.drawPixmap(QPoint((f.window->width() - editor->width()) / 2, f.window->menuBar()->height()),
                       sheet);
    // Painting has to end before the pixmap it works on is returned.
    painter.end();
    return picture;
}

void Screenshots::firstStart()
{
    auto f = window();
    QVERIFY(f->show());
    QVERIFY(save(f->window->grab(), QStringLiteral("1-first-start.png")));
}

void Screenshots::minimumSize()
{
    auto f = window(savedSites(), nasID);
    // Replaces the 1280 by 800 set in window().
    f->window->resize(1, 1); // held at the minimum
    QVERIFY(f->show());
    QVERIFY(save(f->window->grab(), QStringLiteral("5-minimum-size.png")));
}

void Screenshots::large()
{
    auto f = window(savedSites(), nasID);
    f->window->resize(1600, 1000);
    QVERIFY(f->show());
    QVERIFY(save(f->window->grab(), QStringLiteral("6-1600x1000.png")));
}

void Screenshots::newSiteEditor()
{
    auto f = window(savedSites(), nasID);
    QVERIFY(f->show());
    QTest::keyClick(f->window.get(), Qt::Key_N, Qt::ControlModifier);
    SiteEditor* editor = f->window->browser()->siteEditor();
    QTRY_VERIFY(editor->isVisible());
    QVERIFY(save(withSheet(*f), QStringLiteral("2-new-site.png")));
    // The sheet alone as well, without the dimmed window around it.
    QVERIFY(save(editor->grab(), QStringLiteral("2-new-site-sheet.png")));
}

void Screenshots::editorValidation()
{
    // Return on a new site without a host: the refusal shows on the sheet.
    auto f = window(savedSites(), nasID);
    QVERIFY(f->show());
    QTest::keyClick(f->window.get(), Qt::Key_N, Qt::ControlModifier);
    SiteEditor* editor = f->window->browser()->siteEditor();
    QTRY_VERIFY(editor->isVisible());
    // No field has been filled in, so Return submits an empty form. The toast text becoming
    // non-empty is the sign that the store has refused it.
    QTest::keyClick(editor->findChild<QLineEdit*>(), Qt::Key_Return);
    QTRY_VERIFY(!f->store->toast().isEmpty());
    QVERIFY(save(withSheet(*f), QStringLiteral("7-editor-validation.png")));
}

// chooseFolder() does not return until the dialog is closed, so a timer started beforehand does
// the work from inside the dialog's own event loop: it grabs the chooser, then rejects it to let
// the call return.
void Screenshots::folderChooser()
{
    // The real chooser of "选择目录", taken once it has listed its folder.
    auto f = window(savedSites(), nasID);
    QVERIFY(f->show());
    ModalDialogs dialogs;
    dialogs.setWindow(f->window.get());
    QPixmap picture;
    int polls = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The count goes up only on ticks that find the chooser visible, since the earlier
        // conditions cut the expression short. At 100 ms a tick, the tenth such tick takes the
        // picture, roughly a second after the chooser appears.
        if (!chooser || !chooser->isVisible() || ++polls < 10)
            return;
        picture = chooser->grab();
        chooser->reject();
    });
    poll.start(100);
    dialogs.chooseFolder(f->path(QString()));
    poll.stop();
    // Still null if the call returned before the timer had taken its picture.
    QVERIFY(!picture.isNull());
    QVERIFY(save(picture, QStringLiteral("8-folder-chooser.png")));
}

void Screenshots::toast()
{
    auto f = window(savedSites(), vpsID);
    QVERIFY(f->show());
    f->store->flash(QStringLiteral("先在远程选文件"));
    // Grabbed straight after flash(), with no event loop in between in which the toast could time
    // out.
    QVERIFY(save(f->window->grab(), QStringLiteral("3-toast.png")));
}

void Screenshots::connectedSession()
{
    // Declared before the fixture, so it is destroyed after it: the window and store go while the
    // server is still there.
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
    // Grows the empty file to 536870912 bytes without writing any content. The cast makes the
    // multiplication 64-bit.
    QVERIFY(QFile::resize(big, qint64(512) * 1024 * 1024));

    const QString testID = QStringLiteral("5A1E0000-0000-0000-0000-000000000003");
    QList<Site> sites = savedSites();
    // The server's site has to be in the list the window is built with, because connectWindow() is
    // given its ID.
    sites.append(serverSite(sshd, testID, QStringLiteral("测试服务器")));
    auto f = window(sites, testID);
    QVERIFY(f->show());
    connectWindow(*f, sshd, testID);

    // Returns a copy, or a default item when the name is not listed.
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
    // Both jobs must end before the big one is queued, so that the picture has exactly one
    // running. The newest job is first: at(0) is locked.bin, at(1) the upload.
    QTRY_VERIFY_WITH_TIMEOUT(f->store->transfers().at(0).state != TransferState::running &&
                                 f->store->transfers().at(1).state != TransferState::running,
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(!f->store->busy(), 30000);
    f->store->setRemoteSelection(
        {remote(QStringLiteral("报告.pdf")).path, remote(QStringLiteral("data.csv")).path});
    f->store->setLocalSelection({local(QStringLiteral("会议记录.txt")).path});
    f->store->enqueueDownload(remote(QStringLiteral("大文件.iso")));
    // A quarter through, so that its bar shows.
    const auto& running = f->store->transfers();
    // Multiplying by 4 avoids a division: with 536870912 bytes in all, the wait ends at 134217728.
    // It also ends when the job stops early, so the check below fails at once instead of after the
    // full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(running.at(0).doneBytes * 4 >= running.at(0).totalBytes ||
                                 running.at(0).state != TransferState::running,
                             30000);
    QCOMPARE(running.at(0).state, TransferState::running);
    QVERIFY(save(f->window->grab(), QStringLiteral("4-connected.png")));
    // Lets the copy finish before the fixture and the server are taken down.
    QTRY_VERIFY_WITH_TIMEOUT(f->store->transfers().at(0).state != TransferState::running, 60000);
}

void Screenshots::smallScreen()
{
    // Opened on a 1280 by 720 screen: at a scale of 1.5 and above, smaller
    // than the design's least size, it fits the screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        QSKIP("no second, small screen");
    QScreen* small = screens.at(1);
    auto f = window(savedSites(), nasID);
    f->window->setScreen(small);
    f->window->move(small->availableGeometry().topLeft());
    QVERIFY(f->show());
    QVERIFY(save(f->window->grab(), QStringLiteral("9-small-screen.png")));
}

QTEST_MAIN(Screenshots)
#include "screenshots.moc"
