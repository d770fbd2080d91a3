#include "CutProxy.h"
#include "ProftpdServer.h"
#include "ScriptedSftpServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"
#include "TestSettings.h"

#include "remote/KeychainStore.h"

#include "state/connection/ReconnectSchedule.h"
#include "state/saved/SavedQueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

// A link that drops under running copies, through a proxy that cuts the
// connection part-way: Store connects again on its own, the copies go on
// from the bytes already whole, and a retry after giving up does the same.
class TestReconnect final : public StoreSuite {
    Q_OBJECT

public:
    TestReconnect() : StoreSuite(RemoteFolder::emptied) {}

private Q_SLOTS:
    void scheduleGrowsAndGivesUp();
    void copiesSurviveCuts_data();
    void copiesSurviveCuts();
    void disconnectEndsTheWait();
    void copyStartedWhileReconnectingWaits();
    void retryGoesOnFromThePartialFile_data();
    void retryGoesOnFromThePartialFile();
    void queueOutlivesTheWindow();
    void killedMidCopyGoesOnFromItsPartialFile_data();
    void killedMidCopyGoesOnFromItsPartialFile();
    void uploadCancelledOfflineIsCleanedUpLater();
    void continuedCopiesAreCheckedByHash_data();
    void continuedCopiesAreCheckedByHash();
    void refusedReconnectSaysWhatWasTried_data();
    void refusedReconnectSaysWhatWasTried();

private:
    QStringList remoteNames() const
    {
        return QDir(m_sshd.localPath(m_sshd.remoteFolder()))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The local folder's entries, hidden ones too.
    QStringList localNames() const { return m_fixture->localNames(); }
    // A site of server reached through proxy.
    static Site siteThrough(const TestServer& server, const CutProxy& proxy)
    {
        Site site = server.site();
        site.port = proxy.port();
        return site;
    }
    // Puts the big file on the side it is copied from and starts the copy.
    void startCopy(Store& store, bool upload, const QByteArray& bytes);
    // Starts the copy; the user gives up waiting (断开) as soon as the link
    // drops, and the copy fails.
    void copyUntilTheLinkDrops(Store& store, bool upload, const QByteArray& bytes);
};

void TestReconnect::scheduleGrowsAndGivesUp()
{
    ReconnectSchedule schedule;
    QCOMPARE(schedule.next(0), std::nullopt);
    schedule.begin(1000);
    QList<qint64> waits;
    qint64 now = 1000;
    while (const std::optional<qint64> wait = schedule.next(now)) {
        waits.append(*wait);
        now += *wait;
    }
    // 1, 2, 4, 8, 16, then every 30 s until five minutes after the drop.
    QCOMPARE(waits.mid(0, 7), (QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    QVERIFY(now - 1000 <= 5 * 60'000);
    QCOMPARE(schedule.attempt(), waits.size());
    // A new drop begins again from the shortest wait.
    schedule.begin(now);
    QCOMPARE(schedule.next(now), std::optional<qint64>(1000));
    QCOMPARE(schedule.attempt(), 1);
}

void TestReconnect::startCopy(Store& store, bool upload, const QByteArray& bytes)
{
    if (upload) {
        m_fixture->local().file(QStringLiteral("big.bin"), bytes);
        store.refreshLocal();
        QTRY_COMPARE_WITH_TIMEOUT(store.localItems().size(), 1, 10000);
        store.enqueueUpload(store.localItems().first());
    } else {
        store.enqueueDownload(store.remoteItems().first());
    }
}

void TestReconnect::copyUntilTheLinkDrops(Store& store, bool upload, const QByteArray& bytes)
{
    const QMetaObject::Connection givingUp =
        connect(&store, &Store::transferChanged, this, [&store](int row) {
            if (store.transfers().at(row).phase() == TransferPhase::waitingForLink)
                store.disconnect();
        });
    startCopy(store, upload, bytes);
    QVERIFY(m_fixture->waitForTransfers());
    disconnect(givingUp);
    QCOMPARE(store.transfers().first().state, TransferState::failed);
}

void TestReconnect::copiesSurviveCuts_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

void TestReconnect::copiesSurviveCuts()
{
    QFETCH(bool, upload);
    constexpr qint64 size = 48 << 20;
    constexpr qint64 cutEvery = 12 << 20;
    constexpr int cuts = 3;
    const QByteArray bytes = randomBytes(size, 7);
    if (!upload)
        m_sshd.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(m_sshd.port(), upload ? CutProxy::Direction::up : CutProxy::Direction::down, cutEvery,
                   cuts);
    QVERIFY(proxy.start());
    Store& store = m_fixture->open(siteThrough(m_sshd, proxy), m_sshd.password());
    QVERIFY(m_fixture->connect());
    const QString folder = store.remotePath();

    QStringList statuses;
    connect(&store, &Store::statusChanged, this, [&] { statuses.append(store.status()); });
    bool sawWaiting = false;
    connect(&store, &Store::transferChanged, this, [&](int row) {
        sawWaiting = sawWaiting || store.transfers().at(row).phase() == TransferPhase::waitingForLink;
    });
    startCopy(store, upload, bytes);
    QVERIFY(m_fixture->waitForTransfers(300000));

    const TransferJob& job = store.transfers().first();
    QVERIFY2(job.state == TransferState::done, qPrintable(job.message()));
    QCOMPARE(sha256(fileBytes(upload ? onServer(QStringLiteral("big.bin"))
                                     : m_fixture->local().filePath(QStringLiteral("big.bin")))),
             sha256(bytes));
    QVERIFY(sawWaiting);
    QVERIFY2(statuses.contains(QStringLiteral("连接中断，正在重新连接（第 1 次）…")),
             qPrintable(statuses.join(QLatin1Char('\n'))));
    QVERIFY(store.connected());
    QCOMPARE(store.remotePath(), folder);
    // No temporary file is left on either side.
    QCOMPARE(remoteNames(), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(localNames(), QStringList{QStringLiteral("big.bin")});

    // Each attempt went on where the last one stopped: the bytes carried
    // are the file once, plus what was in flight at each cut.
    store.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), cuts + 1, 30000);
    const qint64 carried = upload ? proxy.forwardedUp() : proxy.forwardedDown();
    QVERIFY(carried >= size);
    QVERIFY2(carried < size + cuts * (6 << 20), qPrintable(QString::number(carried)));
}

void TestReconnect::disconnectEndsTheWait()
{
    const QByteArray bytes = randomBytes(16 << 20, 8);
    m_sshd.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(m_sshd.port(), CutProxy::Direction::down, 4 << 20, 1);
    QVERIFY(proxy.start());
    Store& store = m_fixture->open(siteThrough(m_sshd, proxy), m_sshd.password());
    QVERIFY(m_fixture->connect());

    // 断开 while the copy waits for the link: no attempt is made any more,
    // the copy fails and keeps what it has for a retry.
    bool pressed = false;
    connect(&store, &Store::transferChanged, this, [&](int row) {
        if (!pressed && store.transfers().at(row).phase() == TransferPhase::waitingForLink) {
            pressed = true;
            store.disconnect();
        }
    });
    store.enqueueDownload(store.remoteItems().first());
    QVERIFY(m_fixture->waitForTransfers());
    QVERIFY(pressed);
    QTRY_COMPARE_WITH_TIMEOUT(store.status(), QStringLiteral("未连接"), 30000);
    const TransferJob& job = store.transfers().first();
    QCOMPARE(job.state, TransferState::failed);
    QCOMPARE(job.message(), QStringLiteral("连接已断开"));
    QVERIFY(job.doneBytes > 0);
    QVERIFY(store.canRetry(job.id));
    QVERIFY(!store.connected());
    // Cancelling the failed copy removes its partial file.
    QCOMPARE(localNames().size(), 1);
    QVERIFY(store.canCancel(job.id));
    store.cancelTransfer(job.id);
    QCOMPARE(store.transfers().first().message(), QStringLiteral("已取消"));
    QTRY_COMPARE_WITH_TIMEOUT(localNames(), QStringList(), 10000);
    QVERIFY(!store.canCancel(job.id));
}

void TestReconnect::copyStartedWhileReconnectingWaits()
{
    const QByteArray big = randomBytes(16 << 20, 8);
    const QByteArray small = randomBytes(64 << 10, 9);
    m_sshd.put(QStringLiteral("big.bin"), big);
    m_sshd.put(QStringLiteral("small.bin"), small);
    CutProxy proxy(m_sshd.port(), CutProxy::Direction::down, 4 << 20, 1);
    QVERIFY(proxy.start());
    Store& store = m_fixture->open(siteThrough(m_sshd, proxy), m_sshd.password());
    QVERIFY(m_fixture->connect());
    const auto named = [&store](const QString& name) {
        return *std::find_if(store.remoteItems().cbegin(), store.remoteItems().cend(),
                             [&name](const RemoteItem& item) { return item.name == name; });
    };
    const RemoteItem second = named(QStringLiteral("small.bin"));

    // Once the first copy waits, Store is connecting again and the session
    // has no connection: a copy started now fails to start, and waits too.
    bool started = false;
    connect(&store, &Store::transferChanged, this, [&](int row) {
        if (!started && store.transfers().at(row).phase() == TransferPhase::waitingForLink) {
            started = true;
            QTimer::singleShot(0, &store, [&store, second] { store.enqueueDownload(second); });
        }
    });
    bool secondWaited = false;
    connect(&store, &Store::transferChanged, this, [&](int row) {
        const TransferJob& job = store.transfers().at(row);
        secondWaited =
            secondWaited || (job.name == second.name && job.phase() == TransferPhase::waitingForLink);
    });
    store.enqueueDownload(named(QStringLiteral("big.bin")));
    QVERIFY(m_fixture->waitForTransfers(300000));
    QVERIFY(started);
    QVERIFY(secondWaited);
    QCOMPARE(store.transfers().size(), 2);
    for (const TransferJob& job : store.transfers())
        QVERIFY2(job.state == TransferState::done, qPrintable(job.message()));
    QCOMPARE(sha256(fileBytes(m_fixture->local().filePath(QStringLiteral("big.bin")))), sha256(big));
    QCOMPARE(fileBytes(m_fixture->local().filePath(QStringLiteral("small.bin"))), small);
}

namespace {

// Rows of a download and an upload, each without and with what column says;
// the rows with it are named with suffix.
void addCopyRows(const char* column, const char* suffix)
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>(column);
    for (const bool with : {false, true}) {
        QTest::addRow("download%s", with ? suffix : "") << false << with;
        QTest::addRow("upload%s", with ? suffix : "") << true << with;
    }
}

} // namespace

void TestReconnect::retryGoesOnFromThePartialFile_data()
{
    addCopyRows("sourceChanged", " of a changed file");
}

void TestReconnect::retryGoesOnFromThePartialFile()
{
    QFETCH(bool, upload);
    QFETCH(bool, sourceChanged);
    constexpr qint64 size = 24 << 20;
    constexpr qint64 cutAt = 8 << 20;
    const QByteArray bytes = randomBytes(size, 9);
    if (!upload)
        m_sshd.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(m_sshd.port(), upload ? CutProxy::Direction::up : CutProxy::Direction::down, cutAt, 1);
    QVERIFY(proxy.start());
    Store& store = m_fixture->open(siteThrough(m_sshd, proxy), m_sshd.password());
    QVERIFY(m_fixture->connect());

    copyUntilTheLinkDrops(store, upload, bytes);
    const QString failed = store.transfers().first().id;
    // The partial file is kept, hidden, on the receiving side.
    const QStringList partials = upload ? remoteNames().filter(QStringLiteral(".pelinor-"))
                                        : localNames().filter(QStringLiteral(".pelinor-"));
    QCOMPARE(partials.size(), 1);

    QByteArray expected = bytes;
    if (sourceChanged) {
        // Same size, other bytes, a later time: the partial file is of no use.
        expected = randomBytes(size, 10);
        const QString source = upload ? m_fixture->local().filePath(QStringLiteral("big.bin"))
                                      : onServer(QStringLiteral("big.bin"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(expected), size);
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), 1, 30000);
    const qint64 carriedBefore = upload ? proxy.forwardedUp() : proxy.forwardedDown();
    QVERIFY(m_fixture->connect());
    store.retryTransfer(failed);
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& again = store.transfers().first();
    QVERIFY2(again.state == TransferState::done, qPrintable(again.message()));
    QCOMPARE(again.phase() == TransferPhase::doneRestarted, sourceChanged);
    if (sourceChanged)
        QCOMPARE(again.message(), QStringLiteral("完成（源文件已改变，已从头重新传输）"));
    QCOMPARE(sha256(fileBytes(upload ? onServer(QStringLiteral("big.bin"))
                                     : m_fixture->local().filePath(QStringLiteral("big.bin")))),
             sha256(expected));
    QCOMPARE(remoteNames(), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(localNames(), QStringList{QStringLiteral("big.bin")});

    // The retry carried only what was missing, unless it had to begin again.
    store.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), 2, 30000);
    const qint64 carried = (upload ? proxy.forwardedUp() : proxy.forwardedDown()) - carriedBefore;
    if (sourceChanged)
        QVERIFY2(carried >= size, qPrintable(QString::number(carried)));
    else
        QVERIFY2(carried < size - cutAt + (6 << 20), qPrintable(QString::number(carried)));
}

void TestReconnect::queueOutlivesTheWindow()
{
    // Slow reads keep the copies running when the window closes.
    ScriptedSftpServer server({QStringLiteral("--slow-ms"), QStringLiteral("50")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    const QStringList names{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")};
    QHash<QString, QByteArray> contents;
    for (const QString& name : names)
        server.put(name, contents[name] = randomBytes(2 << 20, quint32(qHash(name))));
    const Site site = server.site();
    Store& first = m_fixture->open(site, server.password());
    QVERIFY(m_fixture->connect());
    for (const RemoteItem& item : first.remoteItems())
        first.enqueueDownload(item);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(first.transfers().cbegin(), first.transfers().cend(),
                                         [](const TransferJob& job) { return job.doneBytes > 0; }),
                             60000);

    // The window closes with the copies running; the next start shows them
    // paused, in the same order, and runs nothing by itself.
    QStringList order;
    for (const TransferJob& job : first.transfers())
        order << job.name;
    Store& next = m_fixture->open(site, server.password());
    QStringList shown;
    for (const TransferJob& job : next.transfers()) {
        shown << job.name;
        QCOMPARE(job.message(), QStringLiteral("已暂停"));
        QCOMPARE(job.phase(), TransferPhase::paused);
        QVERIFY(next.canContinue(job.id));
        QVERIFY(!next.canRetry(job.id));
        QVERIFY(next.canCancel(job.id));
    }
    QCOMPARE(shown, order);
    QCOMPARE(next.unfinishedTransfers(), 0);

    // 取消 takes one out, its partial file with it; 继续 finishes the others whole.
    QVERIFY(m_fixture->connect());
    const TransferJob dropped = next.transfers().last();
    next.cancelTransfer(dropped.id);
    QCOMPARE(next.transfers().last().message(), QStringLiteral("已取消"));
    for (qsizetype row = 0; row + 1 < next.transfers().size(); ++row)
        next.continueTransfer(next.transfers().at(row).id);
    QVERIFY(m_fixture->waitForTransfers());
    for (qsizetype row = 0; row + 1 < next.transfers().size(); ++row) {
        const TransferJob& job = next.transfers().at(row);
        QVERIFY2(job.state == TransferState::done, qPrintable(job.message()));
        QCOMPARE(sha256(fileBytes(m_fixture->local().filePath(job.name))), sha256(contents.value(job.name)));
    }
    QStringList expected = names;
    expected.removeAll(dropped.name);
    QTRY_COMPARE_WITH_TIMEOUT(localNames(), expected, 10000);

    // Nothing is left for the start after.
    QCOMPARE(m_fixture->open(site, server.password()).transfers().size(), 0);
}

void TestReconnect::killedMidCopyGoesOnFromItsPartialFile_data()
{
    copiesSurviveCuts_data();
}

void TestReconnect::killedMidCopyGoesOnFromItsPartialFile()
{
    QFETCH(bool, upload);
    // Slow requests keep the copy running while the queue file is written.
    ScriptedSftpServer server(
        {QStringLiteral("--slow-ms"), QStringLiteral("20"), QStringLiteral("--slow-writes")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    constexpr qint64 size = 8 << 20;
    const QByteArray bytes = randomBytes(size, 12);
    if (!upload)
        server.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(server.port(), CutProxy::Direction::down, std::numeric_limits<qint64>::max(), 0);
    QVERIFY(proxy.start());
    const Site site = siteThrough(server, proxy);
    Store& first = m_fixture->open(site, server.password());
    QVERIFY(m_fixture->connect());
    startCopy(first, upload, bytes);

    // The queue file as a process killed now would leave it: it names the
    // running copy's partial file and how much of it is whole.
    QByteArray killedQueue;
    qint64 recorded = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            killedQueue = fileBytes(TestSettings::queueFilePath());
            const QList<SavedCopy> saved = SavedQueue::decode(killedQueue).value_or(QList<SavedCopy>());
            const ResumePoint partial = saved.isEmpty() ? ResumePoint{} : saved.first().order.resume->get();
            recorded = partial.bytes;
            return recorded > 0 && !partial.temporary.isEmpty();
        }(),
        60000);
    QCOMPARE(first.unfinishedTransfers(), 1);
    // Quitting says what becomes of the copy: paused, as the next start shows.
    m_fixture->dialogs().quitAnswers = {false};
    QVERIFY(!first.confirmQuit());
    QCOMPARE(m_fixture->dialogs().asked.last(),
             QStringLiteral("还有 1 个传输没有完成，仍然退出？\n没有完成的传输会暂停，下次启动后可以继续。"));
    // The window goes; the partial file stays, holding at least the
    // recorded bytes, and the queue file goes back to what the kill left.
    m_fixture->close();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), 1, 30000);
    const qint64 carriedBefore = upload ? proxy.forwardedUp() : proxy.forwardedDown();
    QFile queue(TestSettings::queueFilePath());
    QVERIFY(queue.open(QIODevice::WriteOnly));
    QCOMPARE(queue.write(killedQueue), killedQueue.size());
    queue.close();

    // The start after the kill shows the copy paused at the recorded bytes;
    // 继续 goes on from there and finishes it whole.
    Store& restarted = m_fixture->open(site, server.password());
    QCOMPARE(restarted.transfers().size(), 1);
    const TransferJob paused = restarted.transfers().first();
    QCOMPARE(paused.phase(), TransferPhase::paused);
    QCOMPARE(paused.doneBytes, recorded);
    QVERIFY(m_fixture->connect());
    restarted.continueTransfer(paused.id);
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& done = restarted.transfers().first();
    QVERIFY2(done.state == TransferState::done, qPrintable(done.message()));
    QVERIFY(done.phase() != TransferPhase::doneRestarted);
    const QString copy = upload ? server.localPath(QStringLiteral("/big.bin"))
                                : m_fixture->local().filePath(QStringLiteral("big.bin"));
    QCOMPARE(sha256(fileBytes(copy)), sha256(bytes));
    const QStringList serverNames = QDir(server.localPath(QStringLiteral("/")))
                                        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(serverNames, QStringList{QStringLiteral("big.bin")});
    QCOMPARE(localNames(), QStringList{QStringLiteral("big.bin")});

    // Only what the record did not cover travelled again.
    restarted.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), 2, 30000);
    const qint64 carried = (upload ? proxy.forwardedUp() : proxy.forwardedDown()) - carriedBefore;
    QVERIFY2(carried < size - recorded + (512 << 10),
             qPrintable(QStringLiteral("%1 bytes carried, %2 recorded").arg(carried).arg(recorded)));
}

void TestReconnect::uploadCancelledOfflineIsCleanedUpLater()
{
    const QByteArray bytes = randomBytes(24 << 20, 13);
    CutProxy proxy(m_sshd.port(), CutProxy::Direction::up, 8 << 20, 1);
    QVERIFY(proxy.start());
    const Site site = siteThrough(m_sshd, proxy);
    Store& store = m_fixture->open(site, m_sshd.password());
    QVERIFY(m_fixture->connect());
    copyUntilTheLinkDrops(store, true, bytes);
    const auto hiddenFiles = [this] { return remoteNames().filter(QStringLiteral(".pelinor-")).size(); };
    QCOMPARE(hiddenFiles(), 1);

    // Cancelled while not connected: the server's hidden file cannot go yet,
    // nor when the window closes; the next connection to its site removes it.
    store.cancelTransfer(store.transfers().first().id);
    QCOMPARE(store.transfers().first().message(), QStringLiteral("已取消"));
    QCOMPARE(hiddenFiles(), 1);
    Store& next = m_fixture->open(site, m_sshd.password());
    QCOMPARE(next.transfers().size(), 0);
    QVERIFY(m_fixture->connect());
    QTRY_COMPARE_WITH_TIMEOUT(hiddenFiles(), 0, 10000);
    QCOMPARE(remoteNames(), QStringList());
}

void TestReconnect::continuedCopiesAreCheckedByHash_data()
{
    addCopyRows("partialSpoilt", ", partial file spoilt");
}

void TestReconnect::continuedCopiesAreCheckedByHash()
{
    QFETCH(bool, upload);
    QFETCH(bool, partialSpoilt);
    // ProFTPD offers check-file: a continued copy is compared by hash.
    ProftpdServer server;
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    const QByteArray bytes = randomBytes(24 << 20, 14);
    if (!upload)
        server.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(server.port(), upload ? CutProxy::Direction::up : CutProxy::Direction::down, 8 << 20, 1);
    QVERIFY(proxy.start());
    const Site site = siteThrough(server, proxy);
    Store& store = m_fixture->open(site, server.password());
    QVERIFY(m_fixture->connect());
    copyUntilTheLinkDrops(store, upload, bytes);
    const QString failed = store.transfers().first().id;

    const QDir serverFolder(server.localPath(QStringLiteral("/")));
    const QDir receiving = upload ? serverFolder : QDir(m_fixture->local().path());
    const QStringList partials =
        receiving.entryList({QStringLiteral(".pelinor-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(partials.size(), 1);
    if (partialSpoilt) {
        // A byte the partial file claims to hold whole is wrong.
        QFile partial(receiving.filePath(partials.first()));
        QVERIFY(partial.open(QIODevice::ReadWrite));
        QVERIFY(partial.seek(1000));
        QCOMPARE(partial.write(QByteArray(1, char(bytes.at(1000) ^ 0x5a))), 1);
    }

    QVERIFY(m_fixture->connect());
    store.retryTransfer(failed);
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& again = store.transfers().first();
    const QString copy = receiving.filePath(QStringLiteral("big.bin"));
    if (partialSpoilt) {
        // Nothing spoilt takes the name; the partial file goes, so a retry begins anew.
        QCOMPARE(again.state, TransferState::failed);
        QVERIFY2(again.message().contains(QStringLiteral("失败：续传的文件与源文件不一致（")),
                 qPrintable(again.message()));
        QVERIFY(!QFile::exists(copy));
    } else {
        QVERIFY2(again.state == TransferState::done, qPrintable(again.message()));
        QCOMPARE(sha256(fileBytes(copy)), sha256(bytes));
    }
    QCOMPARE(receiving.entryList({QStringLiteral(".pelinor-*")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestReconnect::refusedReconnectSaysWhatWasTried_data()
{
    QTest::addColumn<bool>("passwordKept");
    QTest::addColumn<QString>("tried");
    QTest::newRow("a wrong password") << true << QStringLiteral("密码");
    QTest::newRow("no password in the keyring") << false << QStringLiteral("空密码");
}

// The keyring's password changed or went while connected: the reconnect is
// refused once, and the give-up text names what was sent, an empty password
// as such, never a password that was not tried.
void TestReconnect::refusedReconnectSaysWhatWasTried()
{
    QFETCH(bool, passwordKept);
    QFETCH(QString, tried);
    m_sshd.put(QStringLiteral("big.bin"), randomBytes(8 << 20, 8));
    CutProxy proxy(m_sshd.port(), CutProxy::Direction::down, 2 << 20, 1);
    QVERIFY(proxy.start());
    Store& store = m_fixture->open(siteThrough(m_sshd, proxy), m_sshd.password());
    QVERIFY(m_fixture->connect());
    const QString siteID = store.sites().first().id;
    if (passwordKept)
        KeychainStore::setPassword(m_sshd.password() + QStringLiteral("-changed"), siteID);
    else
        KeychainStore::deletePassword(siteID);
    store.enqueueDownload(store.remoteItems().first());
    QVERIFY(m_fixture->waitForTransfers(120000));
    const QString expected = QStringLiteral("连接中断，没能重新连接：127.0.0.1:%1 拒绝了登录：已尝试 %2"
                                            "（服务器接受：publickey,password）")
                                 .arg(proxy.port())
                                 .arg(tried);
    QCOMPARE(store.status(), expected);
    QCOMPARE(store.transfers().first().message(), expected);
    QVERIFY(!store.connected());
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
