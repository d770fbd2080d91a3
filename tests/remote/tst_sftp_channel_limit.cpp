// A server that allows fewer SFTP channels than Pelinor asks for: ProFTPD
// with SFTPMaxChannels below five refuses the next channel and then ends the
// whole connection. The connect still succeeds, on the channels the server
// allows; listings, folder commands and copies both ways work on them; and
// the next connect to that server asks for no more than it allows.
#include "Await.h"
#include "ListedNames.h"
#include "PrivateMounts.h"
#include "ProftpdServer.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "remote/SFTPSession.h"

#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

class TestSftpChannelLimit : public QObject {
    Q_OBJECT

    // A new session with its notes recorded in notes, connected to the
    // server. Its host key cannot be recorded: the user is asked about it at
    // each connect, trusts it, and is asked no more while the connect is
    // made again.
    std::unique_ptr<SFTPSession> connected(QStringList& notes)
    {
        auto session = std::make_unique<SFTPSession>();
        session->setNotes([this, &notes](const QString& line) {
            const std::lock_guard lock(m_notesMutex);
            notes << line;
        });
        session->setKnownHostsPath(m_local.filePath(QStringLiteral("hosts/known_hosts")));
        session->setHostKeyQuestion([this](const HostKeyInfo&) {
            ++m_questions;
            return true;
        });
        Site site = m_server->site();
        site.allowInsecure = false;
        m_questions = 0;
        const QString error = outcome(session->connect(site, m_server->password()));
        if (error.isEmpty() && m_questions != 1)
            qWarning("asked about the host key %d times", m_questions.load());
        if (!error.isEmpty())
            qWarning("%s\n%s", qPrintable(error), qPrintable(m_server->sftpLog()));
        return error.isEmpty() && m_questions == 1 ? std::move(session) : nullptr;
    }
    QStringList notes(const QStringList& of)
    {
        const std::lock_guard lock(m_notesMutex);
        return of;
    }
    QString remote(const QString& name) const { return m_server->localPath(QLatin1Char('/') + name); }
    // The notes with the congestion control a connection names left off.
    static QStringList withoutCongestionControl(QStringList lines)
    {
        static const QRegularExpression suffix(QStringLiteral("；拥塞控制 \\S+$"));
        for (QString& line : lines)
            line.remove(suffix);
        return lines;
    }

private Q_SLOTS:
    void cleanup() { m_server.reset(); }

    void worksOnTheChannelsAllowed_data()
    {
        QTest::addColumn<int>("allowed");
        QTest::addColumn<QString>("channels");
        QTest::newRow("SFTPMaxChannels 1") << 1 << QStringLiteral("SFTP 通道：1 个");
        QTest::newRow("SFTPMaxChannels 3") << 3 << QStringLiteral("SFTP 通道：3 个，其中一个用于命令");
    }
    void worksOnTheChannelsAllowed()
    {
        QFETCH(int, allowed);
        QFETCH(QString, channels);
        m_server =
            std::make_unique<ProftpdServer>(QStringList{QStringLiteral("SFTPMaxChannels %1").arg(allowed)});
        if (!m_server->start())
            QSKIP(qPrintable(m_server->skipReason()));
        PrivateMounts mounts;
        if (!mounts.isReady())
            QSKIP(qPrintable(mounts.skipReason()));
        const QString hosts = m_local.folder(QStringLiteral("hosts"));
        m_local.file(QStringLiteral("hosts/known_hosts"));
        QVERIFY(mounts.bind(hosts, hosts, true));

        QStringList firstNotes;
        const std::unique_ptr<SFTPSession> session = connected(firstNotes);
        QVERIFY(session);
        const QString joined = notes(firstNotes).join(QLatin1Char('\n'));
        QVERIFY2(withoutCongestionControl(notes(firstNotes)).contains(channels), qPrintable(joined));
        const QString retried =
            QStringLiteral("SFTP 通道：服务器只允许 %1 个，多要一个就断开了连接，重新连接").arg(allowed);
        QVERIFY2(notes(firstNotes).contains(retried), qPrintable(joined));

        // Commands and copies, at once, on what was granted.
        const QByteArray up = randomBytes(12 * 1024 * 1024, 3);
        const QByteArray down = randomBytes(9 * 1024 * 1024 + 5, 4);
        writeFile(m_local.filePath(QStringLiteral("up.bin")), up);
        m_server->put(QStringLiteral("down.bin"), down);
        QFuture<UploadResult> upload =
            session->upload(m_local.filePath(QStringLiteral("up.bin")), QStringLiteral("up.bin"), {});
        QFuture<void> download =
            session->download(QStringLiteral("down.bin"), m_local.filePath(QStringLiteral("down.bin")), {});
        QCOMPARE(outcome(session->mkdir(QStringLiteral("文件夹"))), QString());
        QVERIFY(listedNames(*session).contains(QStringLiteral("文件夹")));
        QCOMPARE(outcome(upload), QString());
        QCOMPARE(outcome(download), QString());
        QVERIFY(fileBytes(remote(QStringLiteral("up.bin"))) == up);
        QVERIFY(fileBytes(m_local.filePath(QStringLiteral("down.bin"))) == down);
        QCOMPARE(listedNames(*session), (QStringList{QStringLiteral("down.bin"), QStringLiteral("up.bin"),
                                                     QStringLiteral("文件夹")}));

        // The limit is kept: the next connect asks for no channel more.
        const int refusals = m_server->sftpLog().count(QStringLiteral("maximum number of channels"));
        QStringList againNotes;
        const std::unique_ptr<SFTPSession> again = connected(againNotes);
        QVERIFY(again);
        const QString joinedAgain = notes(againNotes).join(QLatin1Char('\n'));
        QVERIFY2(withoutCongestionControl(notes(againNotes)).contains(channels), qPrintable(joinedAgain));
        QVERIFY2(!notes(againNotes).contains(retried), qPrintable(joinedAgain));
        QCOMPARE(m_server->sftpLog().count(QStringLiteral("maximum number of channels")), refusals);
        QCOMPARE(listedNames(*again), listedNames(*session));
    }

private:
    std::unique_ptr<ProftpdServer> m_server;
    TestFolder m_local;
    std::mutex m_notesMutex; // the notes come from the connections' threads
    std::atomic<int> m_questions = 0;
};

QTEST_GUILESS_MAIN(TestSftpChannelLimit)
#include "tst_sftp_channel_limit.moc"
