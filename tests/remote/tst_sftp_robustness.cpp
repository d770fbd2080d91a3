// SFTPSession under stress and faults: servers that die or break the
// protocol, disconnects and teardown while work runs, handle limits, many
// queued transfers and very large folders.
#include "Await.h"
#include "LoopbackConnections.h"
#include "ScriptedSftpServer.h"
#include "SessionFixture.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <memory>

namespace {

// Counts this process's open descriptors from the entries of /proc/self/fd, so it works on Linux
// only. The count includes the descriptor that reading the folder itself takes; compare two counts
// instead of trusting one, and that extra cancels out.
int openDescriptors()
{
    // QDir::System has to stay: descriptors of sockets and pipes appear as links to targets such
    // as "socket:[123]" that do not exist as paths, and Qt lists such broken links only with this
    // flag.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

// Runs the event loop until the future ends, so events queued for this thread are still delivered,
// which a blocking wait would prevent. False means that five minutes passed. True says only that
// it ended, not that it succeeded; callers ask errorOf() for that.
template <typename T> bool finishes(const QFuture<T>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 300000);
}

} // namespace

// Each test connects m_session to a server of its own through CONNECT_OR_SKIP, with arguments that
// make the server misbehave, starts work without waiting for it, and then checks three things: the
// futures end, the error text is the right one, and the local folder holds no stray files. The
// transfers run asynchronously, so a test that needs them under way waits for a first progress
// report or slows the server down.
class TestSftpRobustness : public QObject, protected SessionFixture {
    Q_OBJECT

private:
    // Holds the futures of the running work apart from the session, so that they can still be
    // checked after the session has been disconnected or destroyed.
    struct Busy {
        QList<QFuture<void>> transfers;
        QFuture<RemoteListing> listing;
        // Shared with the progress callbacks, which may run after the test function has returned,
        // and atomic so that the count holds whatever thread reports.
        std::shared_ptr<std::atomic<int>> reports = std::make_shared<std::atomic<int>>(0);
    };

    // Four downloads onto existing local files, four uploads and a listing.
    Busy startBusyWork()
    {
        Busy busy;
        const auto counter = busy.reports;
        // Captures the shared pointer by value; a reference to busy would dangle once this
        // function returns.
        const TransferProgress progress = [counter](qint64, qint64) { ++*counter; };
        for (int i = 0; i < 4; ++i) {
            // The seed makes the content repeatable: checkEnded() builds the same bytes again from
            // seed i instead of keeping 64 MiB around. Downloads use seeds 0 to 3 and uploads 4 to
            // 7, so mixed-up files would not compare equal.
            m_server->put(QStringLiteral("down-%1").arg(i), randomBytes(16 * 1024 * 1024, quint32(i)));
            m_local.file(QStringLiteral("down-%1").arg(i), "before");
            m_local.file(QStringLiteral("up-%1").arg(i), randomBytes(16 * 1024 * 1024, quint32(i + 4)));
        }
        // A second loop, so that all files are in place before the first transfer starts and the
        // eight transfers overlap as much as possible.
        for (int i = 0; i < 4; ++i) {
            busy.transfers << m_session->download(QStringLiteral("down-%1").arg(i),
                                                  local(QStringLiteral("down-%1").arg(i)), {progress});
            // Converting to QFuture<void> drops the UploadResult but keeps completion and errors,
            // which lets one list hold both directions.
            busy.transfers << QFuture<void>(m_session->upload(local(QStringLiteral("up-%1").arg(i)),
                                                              QStringLiteral("up-%1").arg(i), {progress}));
        }
        busy.listing = m_session->list();
        return busy;
    }

    // Every transfer ended; a download either arrived whole or left the old
    // file and no temporary file behind.
    void checkEnded(Busy& busy)
    {
        for (QFuture<void>& transfer : busy.transfers)
            QVERIFY(finishes(transfer));
        QVERIFY(finishes(busy.listing));
        for (int i = 0; i < 4; ++i) {
            const QByteArray now = fileBytes(local(QStringLiteral("down-%1").arg(i)));
            // Anything between the two contents, such as a file cut off halfway, fails here. Which
            // of the two it is depends on how far the copy had come, so both are accepted.
            QVERIFY(now == "before" || now == randomBytes(16 * 1024 * 1024, quint32(i)));
        }
        // Four "down" and four "up" files; a temporary file left behind would make it nine.
        QCOMPARE(localNames().size(), 8);
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, failed and skipped ones too,
    // so no session or server carries over to the next.
    void cleanup() { resetAll(); }

    // A server that stops answering ends the connection after a minute of
    // silence with a clear message, instead of leaving the listing waiting
    // until the user disconnects.
    void aSilentServerEndsTheConnection()
    {
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--silent-after"), QStringLiteral("1")});
        const QString error = outcome(m_session->list());
        QVERIFY2(error.contains(QStringLiteral("服务器 60 秒没有回应")), qPrintable(error));
        // A later command must fail as well instead of waiting; which message it gives is left
        // open.
        QVERIFY(!outcome(m_session->mkdir(QStringLiteral("x"))).isEmpty());
    }

    void aKilledServerFailsTransfersCleanly()
    {
        // Each file is 8 MiB, so that both copies are still under way when the server goes and
        // both have to report the broken connection.
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--die-after"), QStringLiteral("3000000")});
        m_server->put(QStringLiteral("big"), randomBytes(8 * 1024 * 1024));
        m_local.file(QStringLiteral("big"), "older version");
        m_local.file(QStringLiteral("up"), randomBytes(8 * 1024 * 1024));
        QFuture<void> down = m_session->download(QStringLiteral("big"), local(QStringLiteral("big")), {});
        QFuture<UploadResult> up = m_session->upload(local(QStringLiteral("up")), QStringLiteral("up"), {});
        QVERIFY(finishes(down));
        QVERIFY(finishes(up));
        QVERIFY2(errorOf(down).startsWith(QStringLiteral("连接已断开")), qPrintable(errorOf(down)));
        QVERIFY2(errorOf(up).startsWith(QStringLiteral("连接已断开")), qPrintable(errorOf(up)));
        QCOMPARE(fileBytes(local(QStringLiteral("big"))), QByteArray("older version"));
        // Only the two files made above: the failed download has removed its temporary file.
        QCOMPARE(localNames(), (QStringList{QStringLiteral("big"), QStringLiteral("up")}));
        // Disconnecting after the connection has already died must still finish; whether it
        // reports an error is not checked.
        QFuture<void> closed = m_session->disconnect();
        QVERIFY(finishes(closed));
    }

    void disconnectWhileBusy_data() { addServers(); }
    void disconnectWhileBusy()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        Busy busy = startBusyWork();
        // Without this wait the disconnect could come before the first byte has moved, and the
        // test would no longer cover running transfers.
        QVERIFY(QTest::qWaitFor([&] { return *busy.reports > 0; }, 120000));
        QFuture<void> closed = m_session->disconnect();
        QVERIFY(finishes(closed));
        // The transfers that were cut off carry the errors; the disconnect itself succeeds.
        QCOMPARE(errorOf(closed), QString());
        checkEnded(busy);
        // Retried because the connection may vanish from the system's table a little later than
        // the future finishes.
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(m_server->port()), 0, 30000);
        QCOMPARE(errorOf(m_session->list()), QStringLiteral("还没有连接"));
    }

    void destroyingTheSessionWhileBusy()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh);
        Busy busy = startBusyWork();
        QVERIFY(QTest::qWaitFor([&] { return *busy.reports > 0; }, 120000));
        // Destroys the session under its own transfers. The futures in busy outlive it, and each
        // must still end; one that never did would hold checkEnded() up for five minutes and then
        // fail.
        m_session.reset();
        checkEnded(busy);
        for (QFuture<void>& transfer : busy.transfers) {
            const QString error = errorOf(transfer);
            // A transfer may have completed just before the session went, so an empty error is
            // fine; any other ending has to name the lost connection.
            QVERIFY2(error.isEmpty() || error.startsWith(QStringLiteral("连接已断开")), qPrintable(error));
        }
    }

    // A replaced connection lets its running transfers finish, then closes.
    void aSecondConnectLetsRunningTransfersFinish()
    {
        // The slowed server keeps the 2 MiB download running while the second connection is made.
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--slow-ms"), QStringLiteral("2")});
        const QByteArray data = randomBytes(2 * 1024 * 1024);
        m_server->put(QStringLiteral("f"), data);
        QFuture<void> down = m_session->download(QStringLiteral("f"), local(QStringLiteral("f")), {});
        ScriptedSftpServer other;
        QVERIFY(other.start());
        // Connects the same session again without a disconnect() in between; that is the
        // replacement under test.
        const QFuture<QString> connected = m_session->connect(other.site(), other.password());
        QVERIFY(finishes(connected));
        QCOMPARE(errorOf(connected), QString());
        QVERIFY(finishes(down));
        QCOMPARE(errorOf(down), QString());
        QVERIFY(fileBytes(local(QStringLiteral("f"))) == data);
        // Counted on the first server's port, so the new connection does not show up here. Zero
        // means that the old connection closed once its last transfer was through.
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(m_server->port()), 0, 30000);
    }

    void malformedRepliesCloseTheConnection_data()
    {
        QTest::addColumn<QString>("kind");
        // The part of the message that tells this kind of breakage from the others; the start and
        // end of the message are the same for all rows.
        QTest::addColumn<QString>("detail");
        QTest::newRow("truncated") << QStringLiteral("truncated") << QStringLiteral("截断");
        QTest::newRow("oversized") << QStringLiteral("oversized") << QStringLiteral("超过上限");
        QTest::newRow("too short") << QStringLiteral("too-short") << QStringLiteral("过短");
        QTest::newRow("unknown type")
            << QStringLiteral("unknown-type") << QStringLiteral("未知的回复类型 150");
        QTest::newRow("unknown id") << QStringLiteral("unknown-id") << QStringLiteral("未知的请求编号");
        QTest::newRow("bad attributes")
            << QStringLiteral("bad-attrs") << QStringLiteral("无法识别的属性标志");
        QTest::newRow("wrong reply type") << QStringLiteral("wrong-type") << QStringLiteral("不符");
    }
    void malformedRepliesCloseTheConnection()
    {
        QFETCH(QString, kind);
        QFETCH(QString, detail);
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--malformed"), kind});
        QFuture<RemoteListing> listing = m_session->list();
        QVERIFY(finishes(listing));
        const QString error = errorOf(listing);
        QVERIFY2(error.startsWith(QStringLiteral("服务器的 SFTP 回复格式有误")) && error.contains(detail) &&
                     error.endsWith(QStringLiteral("连接已关闭")),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(m_server->port()), 0, 30000);
        QFuture<RemoteListing> again = m_session->list();
        QVERIFY(finishes(again));
        // The second listing gets the first error word for word. After a disconnect() the answer
        // is "还没有连接" instead, so the session has to remember why the connection ended.
        QCOMPARE(errorOf(again), error);
    }

    void staysWithinTheServersHandleLimit()
    {
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--max-handles"), QStringLiteral("4")});
        // Valid only because Server::Raw was asked for above; handleCount() is needed below.
        auto* raw = static_cast<ScriptedSftpServer*>(m_server.get());
        QList<QFuture<UploadResult>> uploads;
        QList<QFuture<RemoteListing>> listings;
        for (int i = 0; i < 30; ++i) {
            m_local.file(QStringLiteral("f%1").arg(i), randomBytes(200000, quint32(i)));
            uploads << m_session->upload(local(QStringLiteral("f%1").arg(i)), QStringLiteral("f%1").arg(i),
                                         {});
            // Listings need handles too. This adds six, at i = 0, 5, 10, 15, 20 and 25, and the
            // download loop adds six more to the same list.
            if (i % 5 == 0)
                listings << m_session->list();
        }
        // The uploads must be through before the downloads start, since those read the files
        // written here.
        for (QFuture<UploadResult>& upload : uploads) {
            QVERIFY(finishes(upload));
            QCOMPARE(errorOf(upload), QString());
        }
        for (int i = 0; i < 30; ++i)
            QVERIFY(fileBytes(remote(QStringLiteral("f%1").arg(i))) == randomBytes(200000, quint32(i)));
        // Downloads and listings close their handles without waiting for
        // the answer; the limit holds all the same.
        QList<QFuture<void>> downloads;
        for (int i = 0; i < 30; ++i) {
            downloads << m_session->download(QStringLiteral("f%1").arg(i),
                                             local(QStringLiteral("d%1").arg(i)), {});
            if (i % 5 == 0)
                listings << m_session->list();
        }
        for (QFuture<void>& download : downloads) {
            QVERIFY(finishes(download));
            QCOMPARE(errorOf(download), QString());
        }
        for (QFuture<RemoteListing>& listing : listings) {
            QVERIFY(finishes(listing));
            QCOMPARE(errorOf(listing), QString());
        }
        for (int i = 0; i < 30; ++i)
            QVERIFY(fileBytes(local(QStringLiteral("d%1").arg(i))) == randomBytes(200000, quint32(i)));
        // The highest number of handles open at one time during the whole test. Above zero shows
        // that the server did count; without that check a dead counter would pass.
        const int most = raw->handleCount(QStringLiteral("max-open-handles"));
        QVERIFY2(most > 0 && most <= 4, qPrintable(QString::number(most)));
    }

    // A server that streams names without end, short or long: the listing
    // stops at the cap it reaches first with a clear message, its handle is
    // closed, and the connection serves on. A folder walk stops the same way.
    void anEndlessListingStopsAtTheCap_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<QString>("error");
        // At 10 bytes a name, a million names come to about 10 MB, far below 64 MiB, so the entry
        // cap is reached first.
        QTest::newRow("short names") << 10 << QStringLiteral("文件夹条目过多（超过 1000000 项），未显示");
        // 64 MiB is 67108864 bytes; divided by 255 that is about 263000 names, so the size cap
        // comes long before a million entries.
        QTest::newRow("255-byte names")
            << 255 << QStringLiteral("文件夹条目过多（名称合计超过 64 MiB），未显示");
        QTest::newRow("2000-byte names")
            << 2000 << QStringLiteral("文件夹条目过多（名称合计超过 64 MiB），未显示");
    }
    void anEndlessListingStopsAtTheCap()
    {
        QFETCH(int, nameLength);
        QFETCH(QString, error);
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--endless-listing"), QStringLiteral("--name-length"),
                                      QString::number(nameLength)});
        auto* raw = static_cast<ScriptedSftpServer*>(m_server.get());
        QFuture<RemoteListing> listing = m_session->list();
        QVERIFY(finishes(listing));
        QCOMPARE(errorOf(listing), error);
        // Succeeds only if the connection survived the aborted listing. It also makes the folder
        // that the walk below starts from.
        QCOMPARE(outcome(m_session->mkdir(QStringLiteral("after"))), QString());
        QCOMPARE(raw->handleCount(QStringLiteral("open-handles")), 0);

        QFuture<TreeListing> walk =
            m_session->walkTree({RemoteItem::join(m_session->pwd(), QStringLiteral("after"))});
        QVERIFY(finishes(walk));
        QCOMPARE(errorOf(walk), error);
        // The handle's close is not waited for; it comes all the same.
        QTRY_COMPARE(raw->handleCount(QStringLiteral("open-handles")), 0);
        QCOMPARE(outcome(m_session->mkdir(QStringLiteral("again"))), QString());
    }

    // Uploads queue for their turn instead of all opening their files.
    void queuesTwoThousandUploads()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh);
        const int count = 2000;
        for (int i = 0; i < count; ++i)
            m_local.file(QStringLiteral("u%1").arg(i), QByteArray::number(i));
        // Taken after connecting, so the connection's own descriptors are part of the baseline and
        // only those of the uploads count as growth.
        const int before = openDescriptors();
        int most = before;
        QList<QFuture<UploadResult>> uploads;
        for (int i = 0; i < count; ++i)
            uploads << m_session->upload(local(QStringLiteral("u%1").arg(i)), QStringLiteral("u%1").arg(i),
                                         {});
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The condition doubles as the sampler: qWaitFor() calls it again and again, and
                // each call records the highest count so far.
                most = std::max(most, openDescriptors());
                return std::all_of(uploads.begin(), uploads.end(),
                                   [](const QFuture<UploadResult>& f) { return f.isFinished(); });
            },
            600000));
        for (QFuture<UploadResult>& upload : uploads)
            QCOMPARE(errorOf(upload), QString());
        // One open file per upload would add about 2000 descriptors; 100 leaves room for those
        // whose turn it is.
        QVERIFY2(most - before <= 100, qPrintable(QStringLiteral("%1 more descriptors").arg(most - before)));
        // Checks 21 files, 0 to 1940, spread over the queue; each holds its own number, so swapped
        // contents would show.
        for (int i = 0; i < count; i += 97)
            QCOMPARE(fileBytes(remote(QStringLiteral("u%1").arg(i))), QByteArray::number(i));
    }

    void listsOneHundredThousandEntries()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--many"), QStringLiteral("100000")});
        QFuture<void> entered = m_session->cd(QStringLiteral("/many"));
        QVERIFY(finishes(entered));
        QFuture<RemoteListing> listing = m_session->list();
        QVERIFY(finishes(listing));
        QCOMPARE(errorOf(listing), QString());
        // result() returns a temporary; binding the reference to its member keeps the whole
        // temporary alive until the end of the test.
        const QList<RemoteItem>& items = listing.result().items;
        QCOMPARE(items.size(), 100000);
        // Spot checks at 0, 9973 and on to 99730. Position i must hold entry i, for example
        // "entry-009973" at 9973, so a lost, doubled or misplaced entry before a checked position
        // shows up.
        for (int i = 0; i < items.size(); i += 9973)
            QCOMPARE(items[i].name, QStringLiteral("entry-%1").arg(i, 6, 10, QLatin1Char('0')));
        QCOMPARE(items.last().size, 99999);
    }
};

QTEST_GUILESS_MAIN(TestSftpRobustness)
#include "tst_sftp_robustness.moc"
