// Streaming uploads and downloads of SFTPSession against real servers.
#include "Await.h"
#include "ScriptedSftpServer.h"
#include "SessionFixture.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Every (done, total) report of one transfer, from whatever thread.
struct Reports {
    // Guards seen and times, which the callback fills while the test may be reading; hold it for
    // any direct access, as reportsProgressWhileCopying() does.
    std::mutex mutex;
    QList<QPair<qint64, qint64>> seen;
    // Milliseconds since this object was made, one for each entry of seen and at the same index;
    // both lists grow under one lock so that they stay in step.
    QList<qint64> times;
    QElapsedTimer clock;

    // The clock has to run before the first report, since elapsed() means nothing on a timer that
    // was not started.
    Reports() { clock.start(); }
    TransferProgress callback()
    {
        // Captures this, so the Reports object must stay where it is and outlive the transfer it
        // was given to.
        return [this](qint64 done, qint64 total) {
            std::lock_guard lock(mutex);
            seen.append({done, total});
            times.append(clock.elapsed());
        };
    }
    QPair<qint64, qint64> last()
    {
        std::lock_guard lock(mutex);
        // The pair (-1, -1) means that no report has come. It cannot be (0, 0), because the copy
        // of an empty file really reports that.
        return seen.isEmpty() ? QPair<qint64, qint64>{-1, -1} : seen.last();
    }
};

} // namespace

// The tests put a file on one side, copy it with m_session, and compare the bytes on the other
// side, the names left in the local folder and the last progress report. outcome() waits for a
// copy and gives its error text, empty on success. Most copies are awaited this way one at a time;
// the tests for parallel copies and speed limits keep the futures and check them later.
class TestSftpTransfer : public QObject, protected SessionFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { resetAll(); }

    // Runs the test once for each server that addServers() lists; the row's server comes back
    // through QFETCH.
    void copiesLargeRandomFilesBothWays_data() { addServers(); }
    void copiesLargeRandomFilesBothWays()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        // The odd 12345 bytes make the size, 67121209, no multiple of a power-of-two block, so the
        // last piece of the copy is a short one.
        const QByteArray data = randomBytes(64 * 1024 * 1024 + 12345);
        m_server->put(QStringLiteral("big.bin"), data);

        Reports down;
        QCOMPARE(outcome(m_session->download(QStringLiteral("big.bin"), local(QStringLiteral("big.bin")),
                                             {down.callback()})),
                 QString());
        QCOMPARE(sha256(fileBytes(local(QStringLiteral("big.bin")))), sha256(data));
        QCOMPARE(down.last(), qMakePair(qint64(data.size()), qint64(data.size())));
        QCOMPARE(localNames(), QStringList{QStringLiteral("big.bin")});

        // A fresh object, so that last() cannot return the download's final report, which would be
        // the same pair. The upload sends the file just downloaded, so the data makes a full round
        // trip.
        Reports up;
        QCOMPARE(outcome(m_session->upload(local(QStringLiteral("big.bin")), QStringLiteral("back.bin"),
                                           {up.callback()})),
                 QString());
        QCOMPARE(sha256(fileBytes(remote(QStringLiteral("back.bin")))), sha256(data));
        QCOMPARE(up.last(), qMakePair(qint64(data.size()), qint64(data.size())));
    }

    void copiesEmptyFilesBothWays_data() { addServers(); }
    void copiesEmptyFilesBothWays()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        m_server->put(QStringLiteral("empty"), QByteArray());
        Reports down;
        QCOMPARE(outcome(m_session->download(QStringLiteral("empty"), local(QStringLiteral("empty")),
                                             {down.callback()})),
                 QString());
        // Checked apart from the size, because QFileInfo::size() is 0 for a missing file too.
        QVERIFY(QFile::exists(local(QStringLiteral("empty"))));
        QCOMPARE(QFileInfo(local(QStringLiteral("empty"))).size(), 0);
        // Even a copy without any data must report once; with no report at all this would be (-1,
        // -1).
        QCOMPARE(down.last(), qMakePair(qint64(0), qint64(0)));

        Reports up;
        QCOMPARE(outcome(m_session->upload(local(QStringLiteral("empty")), QStringLiteral("empty-up"),
                                           {up.callback()})),
                 QString());
        QVERIFY(QFile::exists(remote(QStringLiteral("empty-up"))));
        QCOMPARE(QFileInfo(remote(QStringLiteral("empty-up"))).size(), 0);
        QCOMPARE(up.last(), qMakePair(qint64(0), qint64(0)));
    }

    // The final report is (bytes written, max(expected, bytes written)),
    // whatever the attribute request said or whether it worked at all.
    void reportsWhatArrived_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<qint64>("total");
        // With no size from the server the expected size counts for nothing, and the total is the
        // 100000 bytes that arrived.
        QTest::newRow("attribute request fails")
            << QStringList{QStringLiteral("--fail-stat")} << qint64(100000);
        // The server claims 105000 bytes and 100000 arrive: max(105000, 100000) is 105000, so the
        // final report stays short of its total.
        QTest::newRow("file shrank after stat")
            << QStringList{QStringLiteral("--stat-size-delta"), QStringLiteral("5000")} << qint64(105000);
        // The server claims 95000 bytes and 100000 arrive: max(95000, 100000) is 100000, so the
        // bytes done never end up above the total.
        QTest::newRow("file grew after stat")
            << QStringList{QStringLiteral("--stat-size-delta"), QStringLiteral("-5000")} << qint64(100000);
    }
    void reportsWhatArrived()
    {
        QFETCH(QStringList, arguments);
        QFETCH(qint64, total);
        CONNECT_OR_SKIP(Server::AsyncSsh, arguments);
        const QByteArray data = randomBytes(100000);
        m_server->put(QStringLiteral("f"), data);
        Reports reports;
        QCOMPARE(outcome(m_session->download(QStringLiteral("f"), local(QStringLiteral("f")),
                                             {reports.callback()})),
                 QString());
        // All 100000 bytes must arrive even where the server claimed 95000; the claimed size may
        // not decide where reading stops.
        QVERIFY(fileBytes(local(QStringLiteral("f"))) == data);
        QCOMPARE(reports.last(), qMakePair(qint64(data.size()), total));
    }

    void replacesFilesWhole_data() { addServers(); }
    void replacesFilesWhole()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        // Download onto a longer local file: replaced completely.
        m_local.file(QStringLiteral("f"), QByteArray(50000, 'L'));
        m_server->put(QStringLiteral("f"), "short remote");
        QCOMPARE(outcome(m_session->download(QStringLiteral("f"), local(QStringLiteral("f")), {})),
                 QString());
        QCOMPARE(fileBytes(local(QStringLiteral("f"))), QByteArray("short remote"));

        // Upload onto a longer remote file: no trailing bytes of the old one.
        m_server->put(QStringLiteral("g"), QByteArray(50000, 'R'));
        m_local.file(QStringLiteral("g"), "short local");
        // The new content has 11 bytes. Writing over the old file without cutting it would leave
        // 49989 of its bytes behind them.
        QCOMPARE(outcome(m_session->upload(local(QStringLiteral("g")), QStringLiteral("g"), {})), QString());
        QCOMPARE(fileBytes(remote(QStringLiteral("g"))), QByteArray("short local"));
    }

    void aFailedDownloadLeavesTheDestinationAlone_data() { addServers(); }
    void aFailedDownloadLeavesTheDestinationAlone()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        m_local.file(QStringLiteral("keep"), "precious");
        const QString error =
            outcome(m_session->download(QStringLiteral("missing"), local(QStringLiteral("keep")), {}));
        // The message names the full remote path, not just the name passed in. Only its start is
        // compared, so text after it may differ between servers.
        QVERIFY2(
            error.startsWith(QStringLiteral("打开 %1 失败：没有这个文件或文件夹")
                                 .arg(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("missing")))),
            qPrintable(error));
        QCOMPARE(fileBytes(local(QStringLiteral("keep"))), QByteArray("precious"));
        // No second name: a download that fails on opening the remote file leaves no temporary
        // file either.
        QCOMPARE(localNames(), QStringList{QStringLiteral("keep")});

        // A local folder that cannot take the file: the file system's error.
        m_server->put(QStringLiteral("there"), "x");
        // The variable hides the fixture's local() from its own declaration on, so the path inside
        // the call has to come from m_local.filePath(). The remote file exists, which leaves the
        // local side as the only thing that can fail.
        const QString local = outcome(m_session->download(
            QStringLiteral("there"), m_local.filePath(QStringLiteral("no/such/dir/x")), {}));
        QVERIFY2(local.startsWith(QStringLiteral("写入本地文件")), qPrintable(local));
    }

    void refusesNamesThatLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("parent path") << QStringLiteral("../escape");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        // Put together from parts because the name has a NUL in the middle; a C interface would
        // stop there and see just "a".
        QTest::newRow("nul") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    }
    void refusesNamesThatLeaveTheFolder()
    {
        QFETCH(QString, name);
        CONNECT_OR_SKIP(Server::AsyncSsh);
        const QString error = outcome(m_session->download(name, local(name), {}));
        QVERIFY2(error.startsWith(QStringLiteral("拒绝下载")), qPrintable(error));
        // The refusal has to come before anything is created, so both lists of names stay empty.
        QVERIFY(localNames().isEmpty());
        QVERIFY(m_local.names().isEmpty());
    }

    void aDroppedConnectionLeavesTheDestinationAlone()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--drop-after"), QStringLiteral("1000000")});
        m_server->put(QStringLiteral("big"), randomBytes(8 * 1024 * 1024));
        m_local.file(QStringLiteral("big"), "older version");
        std::atomic<int> told{0};
        m_session->setConnectionLost([&told](const QString& why, bool dropped) {
            // Counts only calls that mark the connection as dropped and give the matching reason,
            // so a count of 1 below proves the kind of call as well as its number.
            if (dropped && why.startsWith(QStringLiteral("连接已断开")))
                ++told;
        });
        const QString error =
            outcome(m_session->download(QStringLiteral("big"), local(QStringLiteral("big")), {}));
        QVERIFY2(error.startsWith(QStringLiteral("连接已断开")), qPrintable(error));
        QCOMPARE(fileBytes(local(QStringLiteral("big"))), QByteArray("older version"));
        QCOMPARE(localNames(), QStringList{QStringLiteral("big")});
        // The session was told before the copy failed, once, and is no
        // longer connected; its next command says so without waiting.
        QCOMPARE(told.load(), 1);
        QVERIFY(!m_session->isConnected());
        QCOMPARE(outcome(m_session->list()), QStringLiteral("还没有连接"));
    }

    // Short answers anywhere in the file, and answers in any order.
    void survivesShortAndReorderedReads_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("asyncssh, short reads")
            << Server::AsyncSsh << QStringList{QStringLiteral("--short-reads")};
        QTest::newRow("raw, reordered") << Server::Raw << QStringList{QStringLiteral("--reorder")};
        // Combines both difficulties and limits the server to 16 handles as well.
        QTest::newRow("raw, reordered short reads")
            << Server::Raw
            << QStringList{QStringLiteral("--reorder"), QStringLiteral("--short-reads"),
                           QStringLiteral("--max-handles"), QStringLiteral("16")};
    }
    void survivesShortAndReorderedReads()
    {
        QFETCH(Server, server);
        QFETCH(QStringList, arguments);
        CONNECT_OR_SKIP(server, arguments);
        // 777 bytes beyond 3 MiB, so the end of the file is a short piece even when the server
        // answers in full.
        const QByteArray data = randomBytes(3 * 1024 * 1024 + 777, 7);
        m_server->put(QStringLiteral("f"), data);
        QCOMPARE(outcome(m_session->download(QStringLiteral("f"), local(QStringLiteral("f")), {})),
                 QString());
        QCOMPARE(sha256(fileBytes(local(QStringLiteral("f")))), sha256(data));
        QCOMPARE(outcome(m_session->upload(local(QStringLiteral("f")), QStringLiteral("g"), {})), QString());
        QCOMPARE(sha256(fileBytes(remote(QStringLiteral("g")))), sha256(data));
    }

    void runsEightTransfersAtOnce_data() { addServers(); }
    void runsEightTransfersAtOnce()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        QList<QByteArray> contents;
        QList<QFuture<void>> transfers;
        for (int i = 0; i < 8; ++i) {
            // Each file has its own size and seed, from 2097152 bytes for the first to 2104152 for
            // the last, so data that strays from one transfer into another shows up in the
            // comparison.
            contents << randomBytes(2 * 1024 * 1024 + i * 1000, quint32(i + 10));
            // Even numbers download and odd ones upload, four of each. Every copy starts as soon
            // as its source exists, while the earlier ones may still be running.
            if (i % 2 == 0) {
                m_server->put(QStringLiteral("down-%1").arg(i), contents[i]);
                transfers << m_session->download(QStringLiteral("down-%1").arg(i),
                                                 local(QStringLiteral("down-%1").arg(i)), {});
            } else {
                m_local.file(QStringLiteral("up-%1").arg(i), contents[i]);
                transfers << QFuture<void>(m_session->upload(local(QStringLiteral("up-%1").arg(i)),
                                                             QStringLiteral("up-%1").arg(i), {}));
            }
        }
        // The order of waiting does not matter; outcome() returns at once for a copy that has
        // already ended.
        for (QFuture<void>& transfer : transfers)
            QCOMPARE(outcome(transfer), QString());
        for (int i = 0; i < 8; ++i) {
            const QString copy =
                i % 2 == 0 ? local(QStringLiteral("down-%1").arg(i)) : remote(QStringLiteral("up-%1").arg(i));
            QVERIFY2(fileBytes(copy) == contents[i], qPrintable(copy));
        }
    }

    // A limit of a kilobyte a second lets a copy's first request out and
    // holds the rest back; lifted while the copy runs, the copy finishes whole.
    void aSpeedLimitHoldsACopyBackUntilLifted_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("download") << false;
        QTest::newRow("upload") << true;
    }
    void aSpeedLimitHoldsACopyBackUntilLifted()
    {
        QFETCH(bool, upload);
        CONNECT_OR_SKIP(Server::Sshd);
        const QByteArray data = randomBytes(8 * 1024 * 1024);
        m_server->put(QStringLiteral("f"), data);
        writeFile(local(QStringLiteral("up")), data);
        // The first value limits uploads and the second downloads, in bytes a second; 0 leaves
        // that direction unlimited.
        const SpeedLimits wanted = upload ? SpeedLimits{1000, 0} : SpeedLimits{0, 1000};
        m_session->setSpeedLimits(wanted);
        QCOMPARE(m_session->speedLimits(), wanted);

        Reports reports;
        QFuture<void> copy =
            upload ? QFuture<void>(m_session->upload(local(QStringLiteral("up")), QStringLiteral("up"),
                                                     {reports.callback()}))
                   : m_session->download(QStringLiteral("f"), local(QStringLiteral("down")),
                                         {reports.callback()});
        // Waits until the first request is through, so that the checks below look at a copy that
        // is being held back and not at one that has yet to start.
        QTRY_VERIFY_WITH_TIMEOUT(reports.last().first > 0, 30000);
        // One request is at most 256 KiB; the next would wait minutes.
        QVERIFY2(reports.last().first <= 256 * 1024, qPrintable(QString::number(reports.last().first)));
        QVERIFY(!copy.isFinished());

        // Lifting the limit has to wake the waiting copy. If it kept its old schedule, 8 MiB would
        // take more than two hours.
        m_session->setSpeedLimits({});
        QCOMPARE(outcome(copy), QString());
        QCOMPARE(sha256(fileBytes(upload ? remote(QStringLiteral("up")) : local(QStringLiteral("down")))),
                 sha256(data));
        QCOMPARE(reports.last(), qMakePair(qint64(data.size()), qint64(data.size())));
    }

    // Reports come during the copy, about ten a second at most.
    void reportsProgressWhileCopying()
    {
        // The slowed server stretches the copy so that several reports fit in; at full speed it
        // could be over before the second one.
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--slow-ms"), QStringLiteral("8")});
        const QByteArray data = randomBytes(4 * 1024 * 1024);
        m_server->put(QStringLiteral("f"), data);
        Reports reports;
        QCOMPARE(outcome(m_session->download(QStringLiteral("f"), local(QStringLiteral("f")),
                                             {reports.callback()})),
                 QString());
        // reports.seen and reports.times are read directly from here on. Do not call last() below
        // this line: it takes the same mutex, which is not recursive.
        std::lock_guard lock(reports.mutex);
        QVERIFY2(reports.seen.size() >= 3, qPrintable(QString::number(reports.seen.size())));
        QVERIFY(reports.seen.first().first < data.size());
        // Leaves out the last report, which is due as soon as the copy ends and may follow the one
        // before it closely. With five reports, the gaps before the second, third and fourth are
        // checked.
        for (qsizetype i = 1; i + 1 < reports.times.size(); ++i) {
            // Ten reports a second are 100 ms apart; 90 allows for timer jitter and
            // whole-millisecond rounding.
            QVERIFY(reports.times[i] - reports.times[i - 1] >= 90);
            QVERIFY(reports.seen[i].first >= reports.seen[i - 1].first);
        }
        QCOMPARE(reports.seen.last(), qMakePair(qint64(data.size()), qint64(data.size())));
    }
};

QTEST_GUILESS_MAIN(TestSftpTransfer)
#include "tst_sftp_transfer.moc"
