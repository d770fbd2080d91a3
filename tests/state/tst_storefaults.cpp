/*
 * Drives a Store against loopback SFTP servers while something goes wrong: the server dies or
 * falls silent, the local disk fills, a folder refuses writes, a listing carries bad names, or the
 * host key differs. A typical test opens the store on a server's site, connects, queues copies and
 * waits for them to end. It then checks the state and text shown to the user as well as the bytes
 * on disk. Some tests use the server in m_sshd; the others start their own ScriptedSftpServer,
 * whose switches choose the fault, and skip if it cannot start. Local files are made before the
 * store is opened, so that they can be picked from its list.
 */
#include "LoopbackConnections.h"
#include "ScriptedSftpServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"
#include "TmpfsMount.h"
#include "remote/KeychainStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

// Faults and load end to end through Store: nothing lost, no crash and a
// clear message. How long the main thread stays busy under the same loads
// is measured by bench_storeload.
class TestStoreFaults final : public StoreSuite {
    Q_OBJECT

public:
    TestStoreFaults() : StoreSuite(RemoteFolder::shared) {}

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared and pairs a _data slot with its test
    // by name, so the two must be renamed together.
    void twoThousandUploadsAtOnce();
    void hundredThousandEntries();
    void serverDiesDuringDownload();
    void serverDiesDuringUpload();
    void destinationFolderGoneOrReadOnly_data();
    void destinationFolderGoneOrReadOnly();
    void diskFillsDuringDownload();
    void downloadsWaitForDiskSpace_data();
    void downloadsWaitForDiskSpace();
    void uploadIntoALockedFolderSaysSo();
    void hostileListingNames();
    void disconnectWhileConnectingGivesItUp();
    void disconnectDuringLoginSendsNoPassword();
    void serverSilentDuringLoginSaysSo_data();
    void serverSilentDuringLoginSaysSo();
    void changedHostKeyIsAHardStop();
    void noStoredPasswordIsRefusedByServer();

private:
    void reconnectTo(const TestServer& server);
    // The server is gone: the running copy waits while Store tries to
    // connect again, until the user disconnects; then it has failed.
    void waitForTheLinkThenDisconnect(Store& store);
};

// Expects the interrupted copy to be the first transfer. A failed check returns from this helper
// only: the test is marked failed, but its caller carries on with the next statement.
void TestStoreFaults::waitForTheLinkThenDisconnect(Store& store)
{
    QTRY_VERIFY_WITH_TIMEOUT(store.transfers().first().phase() == TransferPhase::waitingForLink, 60000);
    QCOMPARE(store.transfers().first().message(), QStringLiteral("等待重新连接"));
    // The text goes on with the number of the attempt, which depends on timing, so only the part
    // before it is compared.
    QVERIFY2(store.status().startsWith(QStringLiteral("连接中断，正在重新连接（第 ")),
             qPrintable(store.status()));
    // Disconnecting is what ends the wait. The copy then has to move from waiting to failed, with
    // a text that differs from the one shown while waiting.
    store.disconnect();
    QVERIFY(m_fixture->waitForTransfers());
    QCOMPARE(store.transfers().first().state, TransferState::failed);
    QCOMPARE(store.transfers().first().message(), QStringLiteral("连接已断开"));
}

void TestStoreFaults::reconnectTo(const TestServer& server)
{
    // The server came back on another port: edit the site and connect again.
    Store& store = m_fixture->store();
    // A copy of the saved site is edited, and only its port changes; saving the draft must come
    // before connecting, or the store would still try the old port.
    Site site = store.sites().first();
    site.port = server.port();
    store.beginEditSite(site);
    store.saveDraft();
    QVERIFY(m_fixture->connect());
}

void TestStoreFaults::twoThousandUploadsAtOnce()
{
    QHash<QString, QByteArray> contents;
    for (int i = 0; i < 2000; ++i) {
        // Padded to four digits, so 7 gives small-0007.bin. The names double as keys for finding
        // the expected bytes again.
        const QString name = QStringLiteral("small-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        // Sizes run through sixteen steps from 64 to 3904 bytes; i = 17 gives 64 + 1 * 256 = 320.
        // Neighbouring files therefore differ in length as well as content.
        contents.insert(name, randomBytes(64 + (i % 16) * 256));
        m_fixture->local().file(name, contents.value(name));
    }
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    QSet<QString> all;
    for (const LocalItem& item : store.localItems())
        all.insert(item.id());
    store.setLocalSelection(all);

    store.uploadSelected();
    // Checked without waiting: uploadSelected has to create all the rows before it returns, even
    // though the copies themselves run later.
    QCOMPARE(store.transfers().size(), 2000);
    QVERIFY(m_fixture->waitForTransfers(600000));
    // The remote list catches up separately from the transfers, so it gets its own wait. The exact
    // count also means the remote folder must hold nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(store.remoteItems().size(), 2000, 60000);
    for (const TransferJob& job : store.transfers())
        QVERIFY2(job.state == TransferState::done, qPrintable(job.message()));
    // Reads the server's files directly from disk, not through Store, so a wrong listing or a
    // wrongly reported success cannot hide lost bytes.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QFile uploaded(m_sshd.localPath(m_sshd.remoteFolder() + QLatin1Char('/') + it.key()));
        QVERIFY(uploaded.open(QIODevice::ReadOnly));
        QCOMPARE(uploaded.readAll(), it.value());
    }
}

void TestStoreFaults::hundredThousandEntries()
{
    ScriptedSftpServer server({QStringLiteral("--many"), QStringLiteral("100000")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    // The item is built by hand, so the test does not depend on finding a row for /many in the
    // start folder's listing.
    store.openRemote(RemoteItem{QStringLiteral("many"), QStringLiteral("/many"), true, 0, {}});
    // Not being busy only says the work has ended, not that it worked; the path and count checks
    // below tell a finished listing from a failed one.
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 300000);
    QCOMPARE(store.remotePath(), QStringLiteral("/many"));
    QCOMPARE(store.remoteItems().size(), 100000);
    // Comparing by index proves order as well as completeness: a missing or doubled entry shifts
    // every later name. Six digits make text order equal number order, as entry-000009 sorts
    // before entry-000010 while a bare 10 would sort before 9.
    for (int i = 0; i < store.remoteItems().size(); ++i)
        QCOMPARE(store.remoteItems().at(i).name, QStringLiteral("entry-%1").arg(i, 6, 10, QLatin1Char('0')));
}

void TestStoreFaults::serverDiesDuringDownload()
{
    // 32 << 20 is 32 MiB, an eighth of the 256 MiB file below, so the server goes away long before
    // the copy can be complete.
    ScriptedSftpServer server({QStringLiteral("--die-after"), QString::number(32 << 20)});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    const QByteArray bytes = randomBytes(256 << 20);
    server.put(QStringLiteral("big.bin"), bytes);
    // A file of the same name is already there, so the test can tell whether a broken download
    // touches it before all the bytes have arrived.
    const QString destination = m_fixture->local().file(QStringLiteral("big.bin"), "the old contents");
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    store.enqueueDownload(store.remoteItems().first());
    waitForTheLinkThenDisconnect(store);
    QFile kept(destination);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the old contents"));
    // What arrived waits, hidden, for a retry.
    const QStringList names = m_fixture->localNames();
    // Exactly two entries: one hidden partial file and the untouched big.bin. The checks below
    // count on the leading dot sorting the hidden name first.
    QCOMPARE(names.size(), 2);
    QVERIFY2(names.first().startsWith(QStringLiteral(".pelinor-")), qPrintable(names.join(QLatin1Char(' '))));
    QCOMPARE(names.last(), QStringLiteral("big.bin"));

    QVERIFY(server.start());
    reconnectTo(server);
}

void TestStoreFaults::serverDiesDuringUpload()
{
    // Started without a switch for dying: this test stops the server itself, once it has seen data
    // arrive.
    ScriptedSftpServer server;
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    m_fixture->local().file(QStringLiteral("big.bin"), randomBytes(256 << 20));
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    store.enqueueUpload(store.localItems().first());
    // The bytes arrive under a temporary name beside big.bin.
    const QDir arriving(server.localPath(QStringLiteral("/")));
    // Looks at sizes rather than names, so it does not depend on how the temporary file is called.
    // Hidden files are included because that name may begin with a dot. The folder is listed again
    // on each call, as the wait below needs.
    const auto arrived = [&arriving] {
        const QFileInfoList files = arriving.entryInfoList(QDir::Files | QDir::Hidden);
        return std::any_of(files.cbegin(), files.cend(),
                           [](const QFileInfo& f) { return f.size() > (1 << 20); });
    };
    // More than 1 MiB of 256 has landed at this point, so the stop hits a copy that is under way
    // and not one that is still starting or already finished.
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), 60000);
    server.stop();
    waitForTheLinkThenDisconnect(store);
    // Still usable: the local side lists, and a new connection works.
    store.refreshLocal();
    QCOMPARE(store.localItems().size(), 1);
    QVERIFY(server.start());
    reconnectTo(server);
}

void TestStoreFaults::destinationFolderGoneOrReadOnly_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("deleted after the request") << false;
    QTest::newRow("read-only file system") << true;
}

void TestStoreFaults::destinationFolderGoneOrReadOnly()
{
    QFETCH(bool, readOnly);
    // The delay keeps the download from finishing before the test has had time to delete the
    // target folder.
    ScriptedSftpServer server({QStringLiteral("--slow-ms"), QStringLiteral("200")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    server.put(QStringLiteral("data.bin"), randomBytes(1 << 20));
    const QString folder = m_fixture->local().folder(QStringLiteral("target"));
    // Declared outside the if so that the mount is held until the test ends and not just until the
    // block does.
    std::unique_ptr<TmpfsMount> mounted;
    if (readOnly) {
        mounted = mountTmpfs(folder, QStringLiteral("ro,size=1m"));
        if (!mounted)
            QSKIP("mounting a read-only file system needs root");
    }
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    // The target folder is the only entry on the local side, so the first item must be it; the
    // next check confirms that.
    store.openLocal(store.localItems().first());
    QCOMPARE(store.localURL().toLocalFile(), folder);
    store.enqueueDownload(store.remoteItems().first());
    // Removed after the download was queued, so the request was made while the folder still
    // existed.
    if (!readOnly)
        QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& job = store.transfers().first();
    QCOMPARE(job.state, TransferState::failed);
    QVERIFY(!job.message().isEmpty());
    // A deleted folder must not be created again by the failing download. In the read-only case
    // the mount point stays, and it has to be empty.
    QCOMPARE(m_fixture->localNames(), readOnly ? QStringList{QStringLiteral("target")} : QStringList());
    if (readOnly)
        QVERIFY(QDir(folder).isEmpty());
}

void TestStoreFaults::diskFillsDuringDownload()
{
    const QString folder = m_fixture->local().filePath(QStringLiteral("small-disk"));
    const auto mounted = mountTmpfs(folder, QStringLiteral("size=2m"));
    if (!mounted)
        QSKIP("mounting a small file system needs root");
    // Written after mounting, because a file put there earlier would be hidden beneath the mount.
    QFile old(m_fixture->local().file(QStringLiteral("small-disk/big.bin"), "the old contents"));
    // Taken with the old file already in place. Finding the same figure at the end shows that the
    // failed copy gave back all the space it had used.
    const qint64 freeBefore = QStorageInfo(folder).bytesFree();
    m_sshd.put(QStringLiteral("big.bin"), randomBytes(8 << 20));

    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store.openLocal(store.localItems().first());
    store.enqueueDownload(store.remoteItems().first());
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& job = store.transfers().first();
    QCOMPARE(job.state, TransferState::failed);
    // Either text will do: the system's own error or a message from the store that speaks of space
    // (空间). The test leaves open whether the copy of 8 MiB into 2 MiB is refused at the start or
    // fails on a write.
    QVERIFY2(job.message().contains(QStringLiteral("No space left on device")) ||
                 job.message().contains(QStringLiteral("空间")),
             qPrintable(job.message()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old contents"));
    // Hidden entries are listed too, otherwise a leftover partial file with a leading dot would go
    // unnoticed.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("big.bin")});
    QCOMPARE(QStorageInfo(folder).bytesFree(), freeBefore);
}

void TestStoreFaults::downloadsWaitForDiskSpace_data()
{
    QTest::addColumn<bool>("freedMeanwhile");
    QTest::addColumn<bool>("oneCancelled");
    // Three files take 60 of the 70 MiB and a fourth would need 80, so three finish in each row.
    // Two are refused in the first two rows; in the last, one is cancelled and one refused.
    QTest::newRow("three of five fit") << false << false;
    QTest::newRow("room freed while they wait") << true << false;
    QTest::newRow("one cancelled while it waits") << false << true;
}

// Five downloads of 20 MiB into a 70 MiB disk: those with room start, the
// others wait their turn ("等待磁盘空间") and start as room frees up; one
// that can no longer fit fails with a clear message before writing a byte,
// and none fails part-way.
void TestStoreFaults::downloadsWaitForDiskSpace()
{
    QFETCH(bool, freedMeanwhile);
    QFETCH(bool, oneCancelled);
    const QString folder = m_fixture->local().filePath(QStringLiteral("small-disk"));
    const auto mounted = mountTmpfs(folder, QStringLiteral("size=70m"));
    if (!mounted)
        QSKIP("mounting a small file system needs root");
    // Another program's file, removed once a download waits: room enough
    // at first for one download, then for three.
    QString other;
    // 40 of 70 MiB taken leaves 30, room for one download of 20. In the other rows the name stays
    // empty, which also switches off the removal in the handler below.
    if (freedMeanwhile)
        other = m_fixture->local().file(QStringLiteral("small-disk/other.bin"), QByteArray(40 << 20, 'o'));
    constexpr qint64 size = 20 << 20;
    QHash<QString, QByteArray> sources;
    const QString from = m_sshd.makeFolder(QStringLiteral("room"));
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("%1.bin").arg(i);
        sources.insert(name, randomBytes(size, 30 + i));
        m_sshd.put(QStringLiteral("room/") + name, sources.value(name));
    }

    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store.openLocal(store.localItems().first());
    QCOMPARE(store.localURL().toLocalFile(), folder);
    store.openRemotePath(from);
    QTRY_COMPARE_WITH_TIMEOUT(store.remoteItems().size(), 5, 30000);
    QStringList waitingTexts;
    // Connected before the downloads start, so the first change to waiting cannot be missed. The
    // handler may run several times for one job, so waitingTexts counts reports and not jobs.
    connect(&store, &Store::transferChanged, this, [&](int row) {
        const TransferJob& job = store.transfers().at(row);
        if (job.phase() != TransferPhase::waitingForSpace)
            return;
        waitingTexts << job.message();
        // The exchange empties the name before the file is removed, so a later report finds
        // nothing left to remove and does not fail on a missing file.
        if (!other.isEmpty())
            QVERIFY(QFile::remove(std::exchange(other, QString())));
        // Cancelling waits for the next turn of the event loop, so it does not re-enter Store
        // while it is still sending this signal. The id is copied because the job reference need
        // not stay valid until then. The count is 1 just for the first report, so one job is
        // cancelled.
        if (oneCancelled && waitingTexts.size() == 1)
            QTimer::singleShot(0, &store, [&store, id = job.id] { store.cancelTransfer(id); });
    });
    QSet<QString> all;
    for (const RemoteItem& item : store.remoteItems())
        all.insert(item.id());
    store.setRemoteSelection(all);
    store.downloadSelected();
    QVERIFY(m_fixture->waitForTransfers());

    QVERIFY(!waitingTexts.isEmpty());
    QCOMPARE(waitingTexts.first(), QStringLiteral("等待磁盘空间"));
    QStringList done;
    int cancelled = 0;
    const QString refused =
        QStringLiteral("本地磁盘空间不足：需要 %1，只有 ").arg(RemoteItem::sizeString(size));
    for (const TransferJob& job : store.transfers()) {
        if (job.state == TransferState::done) {
            done << job.name;
            QVERIFY(fileBytes(QDir(folder).filePath(job.name)) == sources.value(job.name));
            continue;
        }
        // Whatever did not finish must have failed without copying a byte, which rules out a
        // download that ran out of room half-way.
        QCOMPARE(job.state, TransferState::failed);
        QCOMPARE(job.doneBytes, 0);
        // A cancelled job ends in the same failed state as a refused one; its text is the only
        // thing that tells them apart here.
        if (job.message() == QStringLiteral("已取消")) {
            ++cancelled;
            continue;
        }
        // The amount left over stands between the two compared parts and is not checked, as it
        // depends on the disk at that moment.
        QVERIFY2(job.message().startsWith(refused) && job.message().endsWith(QStringLiteral(" 可用")),
                 qPrintable(job.message()));
    }
    QCOMPARE(done.size(), 3);
    QCOMPARE(cancelled, oneCancelled ? 1 : 0);
    // Jobs are gathered in list order, while the folder is read sorted by name, so both sides need
    // the same order to compare equal.
    done.sort();
    // No partial file is left: the refused ones never began one.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             done);
    // The remote folder is shared with the tests after this one.
    QVERIFY(QDir(m_sshd.localPath(from)).removeRecursively());
}

// A folder that takes no new name, holding a file the user may write: the
// upload overwrites it in place, and its row says the old file is gone.
void TestStoreFaults::uploadIntoALockedFolderSaysSo()
{
    const QString folder = RemoteItem::join(m_sshd.remoteFolder(), QStringLiteral("locked"));
    m_sshd.makeFolder(QStringLiteral("locked"));
    m_sshd.put(QStringLiteral("locked/notes.txt"), "old notes");
    const QByteArray lockedPath = QFile::encodeName(m_sshd.localPath(folder));
    // Mode 0555 lets nobody but root add, rename or delete names in the folder, while notes.txt
    // keeps its own write permission. It has to come after the file was put there.
    QVERIFY(::chmod(lockedPath.constData(), 0555) == 0);
    m_fixture->local().file(QStringLiteral("notes.txt"), "new notes");

    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store.openRemotePath(folder);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->remoteNames(), QStringList{QStringLiteral("notes.txt")}, 30000);
    for (const LocalItem& item : store.localItems()) {
        if (item.name == QLatin1String("notes.txt"))
            store.enqueueUpload(item);
    }
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& job = store.transfers().first();
    QCOMPARE(job.state, TransferState::done);
    QCOMPARE(job.message(),
             QStringLiteral("完成（所在文件夹不允许新建文件，已直接覆盖原文件，旧文件没有另外保留）"));
    QCOMPARE(fileBytes(m_sshd.localPath(RemoteItem::join(folder, QStringLiteral("notes.txt")))),
             QByteArray("new notes"));
    // The only entry is the file itself, so no temporary name was left behind in a folder where it
    // could not be cleaned up.
    QCOMPARE(QDir(m_sshd.localPath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("notes.txt")});
    // Write permission comes back at the end, because the file inside cannot be deleted by an
    // ordinary user while the folder is locked.
    QVERIFY(::chmod(lockedPath.constData(), 0755) == 0);
}

void TestStoreFaults::hostileListingNames()
{
    ScriptedSftpServer server({QStringLiteral("--hostile-names")}, ScriptedSftpServer::Kind::Raw);
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    server.put(QStringLiteral("plain.txt"), "plain");
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    QVERIFY(m_fixture->remoteNames().contains(QStringLiteral("plain.txt")));
    // Makes sure at least one row besides plain.txt was listed; without it the loops below could
    // pass having tried no bad name at all.
    QVERIFY(store.remoteItems().size() > 1);
    for (const RemoteItem& item : store.remoteItems())
        store.enqueueDownload(item);
    QVERIFY(m_fixture->waitForTransfers());
    for (const TransferJob& job : store.transfers()) {
        // One bad name must not spoil the batch: the plain file still arrives, and each other row
        // fails on its own with a text.
        const bool plain = job.name == QStringLiteral("plain.txt");
        QCOMPARE(job.state, plain ? TransferState::done : TransferState::failed);
        QVERIFY(plain || !job.message().isEmpty());
    }
    // Nothing was written but the one plain file, and nothing outside.
    QCOMPARE(m_fixture->localNames(), QStringList{QStringLiteral("plain.txt")});
    QVERIFY(!QFile::exists(m_fixture->local().filePath(QStringLiteral("../evil"))));
    QVERIFY(!QFile::exists(QStringLiteral("/etc/evil")));

    // Deleting or renaming such a row is refused too: what its name points
    // at outside the listed folder stays as it was.
    const QDir root(server.localPath(QStringLiteral("/")));
    const QString outside = root.filePath(QStringLiteral("../evil"));
    // Real files are put where the bad names point, so a delete or rename that followed them would
    // be seen. The temporary QFile closes at the end of the statement and leaves an empty file.
    QVERIFY(QFile(outside).open(QIODevice::WriteOnly));
    QVERIFY(root.mkpath(QStringLiteral("a")));
    const QString nested = root.filePath(QStringLiteral("a/b"));
    QVERIFY(QFile(nested).open(QIODevice::WriteOnly));
    for (const QString& name : {QStringLiteral("../evil"), QStringLiteral("a/b")}) {
        const auto row = std::find_if(store.remoteItems().cbegin(), store.remoteItems().cend(),
                                      [&](const RemoteItem& item) { return item.name == name; });
        QVERIFY(row != store.remoteItems().cend());
        // Copied out of the list, since the item is used again after the delete request, when the
        // store may have replaced its rows.
        const RemoteItem item = *row;
        store.setRemoteSelection({item.path});
        // The answer is queued before the request that asks for it. Consent is given, so the
        // refusal must come from the store and not from the user saying no.
        m_fixture->dialogs().confirms.push_back(true);
        store.deleteRemote();
        // In the second round the last toast was about renaming, so this wait cannot be met by an
        // old text; the same holds for the rename check after it.
        QTRY_VERIFY(store.toast().startsWith(QStringLiteral("拒绝删除")));
        store.setRemoteSelection({item.path});
        m_fixture->dialogs().prompts.push_back(QStringLiteral("renamed"));
        store.renameRemote();
        QTRY_VERIFY(store.toast().startsWith(QStringLiteral("拒绝重命名")));
    }
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFile::exists(nested));
    QVERIFY(!root.exists(QStringLiteral("renamed")));
    // This file lies above the server's root folder, so it is removed here by hand.
    QFile::remove(outside);
}

void TestStoreFaults::disconnectWhileConnectingGivesItUp()
{
    // The server answers the SFTP start and then nothing: the connection
    // hangs on its start folder until the user disconnects.
    ScriptedSftpServer server({QStringLiteral("--silent-after"), QStringLiteral("0")},
                              ScriptedSftpServer::Kind::Raw);
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Store& store = m_fixture->open(server.site(), server.password());
    // Called on the store directly, as the test has to act while the attempt is still running; the
    // fixture's connect reports how an attempt ended.
    store.connect();
    QVERIFY(store.busy());
    // Waits for a real connection first, so that the disconnect gives up an attempt that has
    // reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(establishedConnections(server.port()) > 0, 30000);
    store.disconnect();
    // The store must be free at once, without waiting for the connection to close; that is checked
    // further down with its own time limit.
    QVERIFY(!store.busy());
    QTRY_COMPARE_WITH_TIMEOUT(store.status(), QStringLiteral("未连接"), 30000);
    // The attempt is closed, and its failure does not come back afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 0, 30000);
    // Lets events that are already queued be delivered, so a late failure would show up in the
    // checks that follow.
    QCoreApplication::processEvents();
    QVERIFY(!store.connected());
    QVERIFY(!store.busy());
    QCOMPARE(store.status(), QStringLiteral("未连接"));
    // No error of the given-up attempt reached the user.
    QVERIFY2(store.toast().isEmpty() || store.toast() == QStringLiteral("已断开"), qPrintable(store.toast()));
}

void TestStoreFaults::disconnectDuringLoginSendsNoPassword()
{
    // The server holds the login's first request; the user gives up meanwhile.
    QTemporaryDir folder;
    const QString authLog = folder.filePath(QStringLiteral("auth.log"));
    ScriptedSftpServer server(
        {QStringLiteral("--slow-auth-ms"), QStringLiteral("3000"), QStringLiteral("--auth-log"), authLog});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Store& store = m_fixture->open(server.site(), server.password());
    store.connect();
    // The log shows that the login has reached the server, which now holds it for 3000 ms; the
    // disconnect has to fall within that time.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(authLog).contains("begin"), 30000);
    store.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(store.status(), QStringLiteral("未连接"), 30000);
    // The attempt ends at once, and its password never reaches the server.
    QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 0, 30000);
    // Read only once no connection is left, when nothing more can arrive from the abandoned
    // attempt. The log itself becomes the failure text.
    QVERIFY2(!fileBytes(authLog).contains("password"), fileBytes(authLog).constData());
    QVERIFY(!store.connected());
}

void TestStoreFaults::serverSilentDuringLoginSaysSo_data()
{
    // The column holds the server switch itself, so each row stalls a different step of the login
    // while the expected message stays the same.
    QTest::addColumn<QString>("slowStep");
    QTest::newRow("at the first request") << QStringLiteral("--slow-auth-ms");
    QTest::newRow("at the password") << QStringLiteral("--slow-password-ms");
}

void TestStoreFaults::serverSilentDuringLoginSaysSo()
{
    QFETCH(QString, slowStep);
    // Longer than the session waits for a reply.
    ScriptedSftpServer server({slowStep, QStringLiteral("120000")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(!m_fixture->connect());
    const QString expected =
        QStringLiteral("127.0.0.1:%1 在 30 秒内没有回应登录请求，连接已停止").arg(server.port());
    QCOMPARE(store.status(), expected);
}

void TestStoreFaults::changedHostKeyIsAHardStop()
{
    Site site = m_sshd.site();
    site.allowInsecure = false;
    // A line recorded for this server but with another key, so the key it presents contradicts the
    // file instead of merely being unknown. It must be written before connecting.
    const QByteArray recorded = m_sshd.foreignKnownHostsLine().toUtf8() + '\n';
    const QString knownHosts = m_fixture->knownHostsPath();
    writeFile(knownHosts, recorded);
    Store& store = m_fixture->open(site, m_sshd.password());
    QVERIFY(!m_fixture->connect());
    QVERIFY2(store.status().contains(m_sshd.fingerprint()), qPrintable(store.status()));
    QCOMPARE(store.toast(), store.status());
    // The user must not be asked: a changed key offers no way to accept it, unlike a question
    // about a host key.
    QVERIFY(m_fixture->dialogs().hostKeysAsked.isEmpty());
    QFile file(knownHosts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so neither a replaced line nor an added one would pass.
    QCOMPARE(file.readAll(), recorded);
}

void TestStoreFaults::noStoredPasswordIsRefusedByServer()
{
    const Site site = m_sshd.site();
    Store& store = m_fixture->open(site, QString());
    // Removed after opening and before connecting, so the keychain has no entry under this site's
    // id when the login starts.
    KeychainStore::deletePassword(site.id);
    QVERIFY(!m_fixture->connect());
    QVERIFY(!store.status().isEmpty());
    QCOMPARE(store.toast(), store.status());
}

// Runs with a core application and no GUI, so no display is needed; questions to the user are
// answered through the fixture's dialogs.
QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
