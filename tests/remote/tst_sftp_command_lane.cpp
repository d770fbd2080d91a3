// Listings and folder commands while a large download runs: on a second
// SFTP channel of the same connection where the server grants one, on the
// first channel where it refuses it. Either way both results are whole.
// Copies spread over the channels after it, as many as the server grants.
#include "Await.h"
#include "ScriptedSftpServer.h"
#include "SessionFixture.h"
#include "TestFiles.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Lane { Granted, Refused };

QStringList sortedNames(const RemoteListing& listing)
{
    QStringList names;
    for (const RemoteItem& item : listing.items)
        names << item.name;
    names.sort();
    return names;
}

} // namespace

class TestSftpCommandLane : public QObject, protected SessionFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { resetAll(); }

    void listsAndCommandsWhileDownloading_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<Lane>("lane");
        QTest::addColumn<int>("size");
        QTest::newRow("sshd") << Server::Sshd << Lane::Granted << 48 * 1024 * 1024;
        QTest::newRow("second channel") << Server::Raw << Lane::Granted << 4 * 1024 * 1024;
        QTest::newRow("second channel refused") << Server::Raw << Lane::Refused << 4 * 1024 * 1024;
    }
    void listsAndCommandsWhileDownloading()
    {
        QFETCH(Server, server);
        QFETCH(Lane, lane);
        QFETCH(int, size);
        QTemporaryDir stats;
        const QString channels = stats.filePath(QStringLiteral("channels"));
        QStringList arguments;
        if (server == Server::Raw)
            arguments << QStringLiteral("--channel-stats") << channels;
        if (lane == Lane::Refused)
            arguments << QStringLiteral("--max-channels") << QStringLiteral("1");
        CONNECT_OR_SKIP(server, arguments);

        const QByteArray content = randomBytes(size, 7);
        m_server->put(QStringLiteral("big.bin"), content);
        m_server->makeFolder(QStringLiteral("dir"));
        QStringList expected;
        for (int i = 0; i < 300; ++i) {
            expected << QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
            m_server->put(QStringLiteral("dir/") + expected.last(), QByteArray::number(i));
        }

        const QFuture<void> download =
            m_session->download(QStringLiteral("big.bin"), local(QStringLiteral("big.bin")), {});
        QFuture<void> cd = m_session->cd(RemoteItem::join(m_session->pwd(), QStringLiteral("dir")));
        QCOMPARE(outcome(cd), QString());
        QVERIFY2(m_session->pwd().endsWith(QStringLiteral("/dir")), qPrintable(m_session->pwd()));
        // Listings one after another while the download runs, and at least one.
        int listings = 0;
        do {
            QFuture<RemoteListing> listing = m_session->list();
            QCOMPARE(outcome(listing), QString());
            QCOMPARE(sortedNames(listing.result()), expected);
            ++listings;
        } while (!download.isFinished() && listings < 50);

        // Folder commands take the same way.
        QFuture<void> made = m_session->mkdir(QStringLiteral("new"));
        QCOMPARE(outcome(made), QString());
        QFuture<void> renamed = m_session->rename(QStringLiteral("f000"), QStringLiteral("first"));
        QCOMPARE(outcome(renamed), QString());
        QFuture<RemoteListing> after = m_session->list();
        QCOMPARE(outcome(after), QString());
        expected.removeOne(QStringLiteral("f000"));
        expected << QStringLiteral("first") << QStringLiteral("new");
        expected.sort();
        QCOMPARE(sortedNames(after.result()), expected);

        QCOMPARE(outcome(download), QString());
        QVERIFY(fileBytes(local(QStringLiteral("big.bin"))) == content);
        QCOMPARE(localNames(), QStringList{QStringLiteral("big.bin")});

        // A transfer after the commands still works, in the working folder.
        m_local.file(QStringLiteral("up.bin"), randomBytes(300000, 8));
        QFuture<UploadResult> upload =
            m_session->upload(local(QStringLiteral("up.bin")), QStringLiteral("up.bin"), {});
        QCOMPARE(outcome(upload), QString());
        QVERIFY(fileBytes(remote(QStringLiteral("dir/up.bin"))) == randomBytes(300000, 8));

        // The raw server counts the channels it opened and refused.
        if (server == Server::Raw) {
            const QByteArray counted = fileBytes(channels).trimmed();
            QCOMPARE(counted, lane == Lane::Granted ? QByteArray("channels 5 refused 0 copying 1")
                                                    : QByteArray("channels 1 refused 4 copying 1"));
        }
    }

    // One large upload alone writes through every copy channel the server
    // grants.
    void largeUploadSpreads_data() { channelsGranted(); }
    void largeUploadSpreads()
    {
        QFETCH(int, granted);
        QFETCH(QByteArray, counted);
        const QString channels = m_stats.filePath(QStringLiteral("large"));
        CONNECT_OR_SKIP(Server::Raw, granting(granted, channels));
        const QByteArray large = randomBytes(12 * 1024 * 1024 + 321, 3);
        m_local.file(QStringLiteral("large.bin"), large);
        QCOMPARE(
            outcome(m_session->upload(local(QStringLiteral("large.bin")), QStringLiteral("large.bin"), {})),
            QString());
        QVERIFY(fileBytes(remote(QStringLiteral("large.bin"))) == large);
        QCOMPARE(fileBytes(channels).trimmed(), counted);
        // No hidden file is left beside it.
        QCOMPARE(QDir(remote(QString())).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("large.bin")});
    }

    // Files copied together each take the copy channel with the fewest.
    void downloadsSpread_data() { channelsGranted(); }
    void downloadsSpread()
    {
        QFETCH(int, granted);
        QFETCH(QByteArray, counted);
        const QString channels = m_stats.filePath(QStringLiteral("small"));
        CONNECT_OR_SKIP(Server::Raw, granting(granted, channels));
        QList<QFuture<void>> downloads;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("small%1.bin").arg(i);
            m_server->put(name, randomBytes(200000, i));
            downloads << m_session->download(name, local(name), {});
        }
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(outcome(downloads[i]), QString());
            QVERIFY(fileBytes(local(QStringLiteral("small%1.bin").arg(i))) == randomBytes(200000, i));
        }
        QCOMPARE(fileBytes(channels).trimmed(), counted);
    }

    // A copy channel the server closes fails the copies on it as a lost
    // link; the connection goes on, and those copies, tried again, run
    // whole on the channels left.
    void closedCopyChannelFailsOnlyItsCopies()
    {
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--close-lane-after"), QStringLiteral("2")});
        // Files large enough that all start before any ends, each on the
        // copy channel with the fewest.
        QList<QFuture<void>> downloads;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("small%1.bin").arg(i);
            m_server->put(name, randomBytes(2000000, i));
            downloads << m_session->download(name, local(name), {});
        }
        QStringList failed;
        for (int i = 0; i < 8; ++i) {
            const QString error = outcome(downloads[i]);
            if (!error.isEmpty()) {
                QVERIFY2(error.contains(QStringLiteral("SFTP 通道已关闭")), qPrintable(error));
                failed << QStringLiteral("small%1.bin").arg(i);
            }
        }
        QVERIFY(!failed.isEmpty() && failed.size() < 8);
        for (const QString& name : failed)
            QCOMPARE(outcome(m_session->download(name, local(name), {})), QString());
        for (int i = 0; i < 8; ++i)
            QVERIFY(fileBytes(local(QStringLiteral("small%1.bin").arg(i))) == randomBytes(2000000, i));
    }

private:
    void channelsGranted()
    {
        QTest::addColumn<int>("granted");
        QTest::addColumn<QByteArray>("counted");
        QTest::newRow("all granted") << 5 << QByteArray("channels 5 refused 0 copying 4");
        QTest::newRow("three granted") << 3 << QByteArray("channels 3 refused 2 copying 2");
        QTest::newRow("one granted") << 1 << QByteArray("channels 1 refused 4 copying 1");
    }

    // A server that grants this many channels, counts them in channels, and
    // states its limits (so takes WRITEs at any offset).
    static QStringList granting(int granted, const QString& channels)
    {
        return {QStringLiteral("--channel-stats"), channels,
                QStringLiteral("--max-channels"),  QString::number(granted),
                QStringLiteral("--max-handles"),   QStringLiteral("64")};
    }

    QTemporaryDir m_stats;
};

QTEST_GUILESS_MAIN(TestSftpCommandLane)
#include "tst_sftp_command_lane.moc"
