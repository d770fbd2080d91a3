/*
 * Calls Store's public commands one at a time while no session exists, then compares toast,
 * status, remote path and signal counts. init() rebuilds settings, local folder, scripted dialogs
 * and Store in that order, so a test starts with a known two-item local listing and an empty
 * toast. Answers that arrive through the event loop are awaited with QTRY macros; refusals made
 * inside the call are checked right after it.
 */
#include "ScriptedDialogs.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "state/Store.h"

#include <QSignalSpy>
#include <QTest>

// What Store does without a connection: the fixed toasts, the silent
// no-ops, and no dialog asked.
class TestStoreOffline final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Qt Test pairs this slot with the one of the same name without `_data`; that slot runs once
    // per row, with init() before each run.
    void connectWithoutSite_data();
    void connectWithoutSite();
    void disconnectWhileNotConnected();
    void remoteCommandsIgnoredSilently();
    void openRemoteFile();
    void openRemoteFolderWithoutChannel();
    void transferToasts();
    void jobCommandsOnUnknownIdDoNothing();

private:
    std::unique_ptr<TestFolder> m_dir;
    ScriptedDialogs m_dialogs;
    // Declared after m_dialogs, so it is destroyed first: Store is handed that object when built.
    std::unique_ptr<Store> m_store;
};

void TestStoreOffline::initTestCase()
{
    TestSettings::isolate();
}

void TestStoreOffline::init()
{
    TestSettings::clear();
    m_dir = std::make_unique<TestFolder>();
    m_dir->folder(QStringLiteral("folder"));
    m_dir->file(QStringLiteral("file.txt"));
    TestSettings::store(TestSettings::Key::localRoot, m_dir->path());
    m_dialogs = ScriptedDialogs();
    m_store = std::make_unique<Store>(m_dialogs);
    // The constructor has already listed the stored folder. transferToasts() relies on these two
    // items when it takes rows 0 and 1.
    QCOMPARE(m_store->localItems().size(), 2);
}

void TestStoreOffline::connectWithoutSite_data()
{
    QTest::addColumn<QString>("selected");
    QTest::newRow("nothing selected") << QString();
    QTest::newRow("selection names no site") << QStringLiteral("NO-SUCH-ID");
}

void TestStoreOffline::connectWithoutSite()
{
    QFETCH(QString, selected);
    m_store->setSelectedSiteID(selected);
    // Watching starts after the selection is set; a count of 0 then shows that connect() gave up
    // before going busy.
    QSignalSpy busy(m_store.get(), &Store::busyChanged);
    m_store->connect();
    QCOMPARE(m_store->toast(), QStringLiteral("先选一个站点"));
    QCOMPARE(m_store->status(), QStringLiteral("未连接"));
    QCOMPARE(busy.count(), 0);
    QVERIFY(!m_store->connected());
}

void TestStoreOffline::disconnectWhileNotConnected()
{
    m_store->disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(m_store->toast(), QStringLiteral("已断开"), 10000);
    QCOMPARE(m_store->status(), QStringLiteral("未连接"));
    QCOMPARE(m_store->remotePath(), QStringLiteral("."));
    QVERIFY(m_store->remoteItems().isEmpty());
    QVERIFY(!m_store->busy());
}

void TestStoreOffline::remoteCommandsIgnoredSilently()
{
    QSignalSpy busy(m_store.get(), &Store::busyChanged);
    m_store->refreshRemote();
    m_store->remoteUp();
    m_store->makeRemoteFolder();
    m_store->deleteRemote();
    m_store->renameRemote();
    QCOMPARE(busy.count(), 0);
    // New folder, delete and rename must give up before asking, or the user would answer a
    // question for nothing.
    QVERIFY(m_dialogs.asked.isEmpty());
    QVERIFY(m_store->toast().isEmpty());
}

void TestStoreOffline::openRemoteFile()
{
    QSignalSpy busy(m_store.get(), &Store::busyChanged);
    m_store->openRemote(
        RemoteItem{QStringLiteral("a.txt"), QStringLiteral("/a.txt"), false, 1, std::nullopt});
    QCOMPARE(busy.count(), 0);
}

void TestStoreOffline::openRemoteFolderWithoutChannel()
{
    // Opening does not test `connected`: the session answers instead.
    QSignalSpy busy(m_store.get(), &Store::busyChanged);
    m_store->openRemote(RemoteItem{QStringLiteral("d"), QStringLiteral("/d"), true, 0, std::nullopt});
    QTRY_COMPARE_WITH_TIMEOUT(busy.count(), 2, 10000); // set, then cleared
    QVERIFY(!m_store->busy());
    QCOMPARE(m_store->toast(), QStringLiteral("还没有连接"));
    QCOMPARE(m_store->remotePath(), QStringLiteral("."));
}

void TestStoreOffline::transferToasts()
{
    // Folders are listed ahead of files, hence row 0 is the folder.
    const LocalItem folder = m_store->localItems().at(0);
    const LocalItem file = m_store->localItems().at(1);
    QVERIFY(folder.isDir && !file.isDir);

    // A selected folder does not count as a file to upload.
    m_store->setLocalSelection({folder.id()});
    m_store->uploadSelected();
    QCOMPARE(m_store->toast(), QStringLiteral("先在本地选文件"));

    m_store->downloadSelected();
    QCOMPARE(m_store->toast(), QStringLiteral("先在远程选文件"));

    // One file in the selection is enough to pass the first check, and the missing connection is
    // reported instead.
    m_store->setLocalSelection({folder.id(), file.id()});
    m_store->uploadSelected();
    QCOMPARE(m_store->toast(), QStringLiteral("还没有连接"));

    // The previous step left the very text expected next; without clearing it the comparison would
    // pass even if enqueueDownload() did nothing.
    m_store->flash(QString());
    m_store->enqueueDownload(RemoteItem{QStringLiteral("r"), QStringLiteral("/r"), false, 1, std::nullopt});
    QCOMPARE(m_store->toast(), QStringLiteral("还没有连接"));
    QVERIFY(m_store->transfers().isEmpty());
}

void TestStoreOffline::jobCommandsOnUnknownIdDoNothing()
{
    QSignalSpy changed(m_store.get(), &Store::transfersChanged);
    const QString unknown = QStringLiteral("nope");
    QVERIFY(!m_store->canCancel(unknown));
    QVERIFY(!m_store->canRetry(unknown));
    m_store->cancelTransfer(unknown);
    m_store->retryTransfer(unknown);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->toast(), QString());
}

// Provides a QCoreApplication without a GUI, which the awaited answers need for their event loop.
QTEST_GUILESS_MAIN(TestStoreOffline)
#include "tst_storeoffline.moc"
