#include "ScriptedSftpServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"

#include "model/TransferText.h"
#include "state/transfers/SpeedLimitSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Stopping and repeating transfers through Store against a real sshd: what a
// cancel leaves on both sides and on its row, that the connection is free
// again at once, a retry after the server refused, and the speeds shown
// while copies run.
class TestTransferControl final : public StoreSuite {
    Q_OBJECT

public:
    TestTransferControl() : StoreSuite(RemoteFolder::emptied) {}

private Q_SLOTS:
    void cancelStopsACopy_data();
    void cancelStopsACopy();
    void retryAfterRefusal();
    void speedWhileRunning();
    void speedLimitsHoldACopyUntilLifted();

private:
    // The remote folder's entries, hidden ones too.
    QStringList remoteNames() const
    {
        return QDir(m_sshd.localPath(m_sshd.remoteFolder()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    const TransferJob* job(const QString& name) const;
};

// Returns the first job with this name, or null when there is none. After a retry two jobs share a
// name, and the newer one is found because it stands in front. The pointer leads into the list
// from transfers() and is no copy, so look the job up again after adding another.
const TransferJob* TestTransferControl::job(const QString& name) const
{
    for (const TransferJob& j : m_fixture->store().transfers()) {
        if (j.name == name)
            return &j;
    }
    return nullptr;
}

void TestTransferControl::cancelStopsACopy_data()
{
    // The upload row replaces a file that is already on the server, so it can also show that the
    // old content survives a cancel.
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload over an existing file") << true;
}

void TestTransferControl::cancelStopsACopy()
{
    QFETCH(bool, upload);
    const QByteArray big = randomBytes(256 << 20, 3);
    const QByteArray old = randomBytes(1 << 20, 4);
    if (upload) {
        m_fixture->local().file(QStringLiteral("big.bin"), big);
        m_fixture->local().file(QStringLiteral("small.txt"), "small");
        m_sshd.put(QStringLiteral("big.bin"), old);
    } else {
        m_sshd.put(QStringLiteral("big.bin"), big);
        m_sshd.put(QStringLiteral("small.txt"), "small");
    }
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    const auto start = [&](const QString& name) {
        if (upload) {
            for (const LocalItem& item : store.localItems()) {
                if (item.name == name)
                    store.enqueueUpload(item);
            }
        } else {
            for (const RemoteItem& item : store.remoteItems()) {
                if (item.name == name)
                    store.enqueueDownload(item);
            }
        }
    };

    // Cancelled as soon as its first bytes have moved: in the middle.
    QString summaryWhileRunning;
    qint64 shownWhenCancelled = 0;
    bool cancelled = false;
    const QMetaObject::Connection watch = connect(&store, &Store::transferChanged, this, [&](int row) {
        const TransferJob& j = store.transfers().at(row);
        if (!cancelled && j.state == TransferState::running && j.doneBytes > 0) {
            cancelled = true;
            summaryWhileRunning = store.transferSummary();
            shownWhenCancelled = j.doneBytes;
            QVERIFY(store.canCancel(j.id));
            store.cancelTransfer(j.id);
        }
    });
    start(QStringLiteral("big.bin"));
    QVERIFY(m_fixture->waitForTransfers());
    disconnect(watch);
    QVERIFY(cancelled);
    QCOMPARE(summaryWhileRunning, QStringLiteral("1 个任务进行中"));
    const TransferJob* stopped = job(QStringLiteral("big.bin"));
    QCOMPARE(stopped->state, TransferState::failed);
    QCOMPARE(stopped->message(), QStringLiteral("已取消"));
    // The row keeps what it had copied, though the partial file is gone.
    QVERIFY2(stopped->doneBytes >= shownWhenCancelled,
             qPrintable(QStringLiteral("%1 < %2").arg(stopped->doneBytes).arg(shownWhenCancelled)));
    QVERIFY(stopped->doneBytes < big.size());
    QVERIFY(store.canRetry(stopped->id));
    QVERIFY(!store.canContinue(stopped->id));
    QVERIFY(!store.canCancel(stopped->id));
    QTRY_COMPARE(store.transferSummary(), QString());

    // Nothing partial is left on either side; the old remote file is whole.
    if (upload) {
        QCOMPARE(m_fixture->localNames(),
                 (QStringList{QStringLiteral("big.bin"), QStringLiteral("small.txt")}));
        QCOMPARE(sha256(fileBytes(onServer(QStringLiteral("big.bin")))), sha256(old));
    } else {
        QCOMPARE(m_fixture->localNames(), QStringList());
    }
    const QStringList remoteBefore =
        upload ? QStringList{QStringLiteral("big.bin")}
               : QStringList{QStringLiteral("big.bin"), QStringLiteral("small.txt")};
    QCOMPARE(remoteNames(), remoteBefore);

    // The connection has its turn, handle and budget back: the next copy runs.
    start(QStringLiteral("small.txt"));
    QVERIFY(m_fixture->waitForTransfers());
    QCOMPARE(job(QStringLiteral("small.txt"))->state, TransferState::done);
    QCOMPARE(fileBytes(upload ? onServer(QStringLiteral("small.txt"))
                              : m_fixture->local().filePath(QStringLiteral("small.txt"))),
             QByteArray("small"));
}

void TestTransferControl::retryAfterRefusal()
{
    m_fixture->local().file(QStringLiteral("report.txt"), "the report");
    const QString locked = m_sshd.localPath(m_sshd.makeFolder(QStringLiteral("locked")));
    const QFileDevice::Permissions open = QFile::permissions(locked);
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store.openRemote(store.remoteItems().first());
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    QVERIFY(store.remotePath().endsWith(QStringLiteral("/locked")));

    store.enqueueUpload(store.localItems().first());
    QVERIFY(m_fixture->waitForTransfers());
    const QString refused = store.transfers().first().id;
    QCOMPARE(store.transfers().first().state, TransferState::failed);
    QVERIFY(store.canRetry(refused));

    // Elsewhere by now: the retry still goes where the first attempt went.
    // A later job lies above the failed one.
    store.remoteUp();
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    store.enqueueUpload(store.localItems().first());
    QVERIFY(m_fixture->waitForTransfers());
    QCOMPARE(store.transfers().first().state, TransferState::done);
    QVERIFY(QFile::setPermissions(locked, open));
    store.retryTransfer(refused);
    // The new job takes the failed one's row: no failed row stays beside it.
    QCOMPARE(store.transfers().size(), 2);
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& again = store.transfers().at(1);
    QVERIFY(again.id != refused);
    QCOMPARE(again.name, QStringLiteral("report.txt"));
    QCOMPARE(again.kind, TransferKind::upload);
    QVERIFY2(again.state == TransferState::done, qPrintable(again.message()));
    QCOMPARE(store.transfers().first().state, TransferState::done);
    QVERIFY(!store.canRetry(refused));
    QVERIFY(!store.canCancel(refused));
    QCOMPARE(fileBytes(locked + QStringLiteral("/report.txt")), QByteArray("the report"));
}

void TestTransferControl::speedWhileRunning()
{
    // Each read waits a while: the download lasts some seconds.
    ScriptedSftpServer server({QStringLiteral("--slow-ms"), QStringLiteral("100")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    // A speed needs more than half a second of reports, as tst_transferrate.cpp shows, so a quick
    // copy could end before its row ever had one.
    server.put(QStringLiteral("slow.bin"), randomBytes(4 << 20, 5));
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    store.enqueueDownload(store.remoteItems().first());

    // "12.4 MB/s，剩余 8 秒" on the row, the same speed in the queue's line.
    const QRegularExpression rowText(QStringLiteral("^[0-9.]+ [KMG]?B/s，剩余 [0-9]+ (秒|分 [0-9]+ 秒)$"));
    // Polled, since the rate text appears only after enough reports. The pattern takes both forms
    // of the time left, "剩余 8 秒" and "剩余 1 分 5 秒".
    QTRY_VERIFY_WITH_TIMEOUT(rowText.match(TransferText::of(store.transfers().first()).rate).hasMatch(),
                             60000);
    // Once the job has ended, the queue's line below could not match any more; this fails at once
    // and says why, instead of after 60 seconds.
    QVERIFY2(store.transfers().first().state == TransferState::running, "the download ended too soon");
    const QRegularExpression queueText(QStringLiteral("^1 个任务进行中 · [0-9.]+ [KMG]?B/s$"));
    QTRY_VERIFY_WITH_TIMEOUT(queueText.match(store.transferSummary()).hasMatch(), 60000);

    store.cancelTransfer(store.transfers().first().id);
    QVERIFY(m_fixture->waitForTransfers());
    QCOMPARE(store.transfers().first().message(), QStringLiteral("已取消"));
    QCOMPARE(m_fixture->localNames(), QStringList());
    QTRY_COMPARE(store.transferSummary(), QString());
}

// The global limits (kept in the settings) and the site's own join, the
// lower applying; the queue's line names them; at a kilobyte a second a
// download stalls after its first request, and goes on whole once the
// site's limit is lifted while it runs.
void TestTransferControl::speedLimitsHoldACopyUntilLifted()
{
    ScriptedSftpServer server;
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    const QByteArray data = randomBytes(4 << 20, 6);
    server.put(QStringLiteral("limited.bin"), data);
    Site site = server.site();
    site.speedLimits = SpeedLimits{0, 1024};
    Store& store = m_fixture->open(site, server.password());
    store.setSpeedLimits({}, SpeedLimits{5 << 20, 2 << 20});
    QCOMPARE(store.speedLimitsOf({}), (SpeedLimits{5 << 20, 2 << 20}));
    QCOMPARE(store.speedLimitsOf(site.id), (SpeedLimits{0, 1024}));
    QCOMPARE(readSpeedLimitSettings(), (SpeedLimits{5 << 20, 2 << 20}));
    QVERIFY(m_fixture->connect());
    QCOMPARE(store.speedLimits(), (SpeedLimits{5 << 20, 1024}));
    store.enqueueDownload(store.remoteItems().first());

    const QRegularExpression queueText(
        QStringLiteral("^1 个任务进行中( · [0-9.]+ [KMG]?B/s)? · 限速 上传 5\\.0 MB/s，下载 1\\.0 KB/s$"));
    QTRY_VERIFY_WITH_TIMEOUT(queueText.match(store.transferSummary()).hasMatch(), 60000);
    QCOMPARE(store.transfers().first().state, TransferState::running);

    store.setSpeedLimits(site.id, {});
    QCOMPARE(store.sites().first().speedLimits, SpeedLimits{});
    QCOMPARE(store.speedLimits(), (SpeedLimits{5 << 20, 2 << 20}));
    QVERIFY(m_fixture->waitForTransfers());
    QVERIFY2(store.transfers().first().state == TransferState::done,
             qPrintable(store.transfers().first().message()));
    QCOMPARE(fileBytes(m_fixture->local().path() + QStringLiteral("/limited.bin")), data);
    store.setSpeedLimits({}, {});
}

QTEST_GUILESS_MAIN(TestTransferControl)
#include "tst_transfercontrol.moc"
