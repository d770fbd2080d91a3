// Copies through server-started key re-exchanges: sshd and ProFTPD re-key
// after every megabyte or second, while folder commands run next to the copy.
#include "Await.h"
#include "ProftpdServer.h"
#include "SessionFixture.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "remote/SFTPSession.h"

#include <QTest>

// Each row starts a server of its own with a very low re-key limit, begins one large copy, and
// keeps making and listing folders over the same session until the copy ends. The copy is then
// compared by hash and the session used once more, so a key exchange that damages either the data
// or the connection shows up.
class TestSftpRekey : public QObject, protected SessionFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each row, failed ones too, so no server or session carries over.
    void cleanup() { resetAll(); }

    void copiesWhileTheServerReKeys_data()
    {
        QTest::addColumn<bool>("proftpd");
        QTest::addColumn<bool>("upload");
        QTest::newRow("sshd, download") << false << false;
        QTest::newRow("sshd, upload") << false << true;
        QTest::newRow("proftpd, download") << true << false;
        QTest::newRow("proftpd, upload") << true << true;
    }
    void copiesWhileTheServerReKeys()
    {
        QFETCH(bool, proftpd);
        QFETCH(bool, upload);
        // A fresh server per row, re-keying after every megabyte or second.
        if (proftpd)
            m_server = std::make_unique<ProftpdServer>(QStringList{QStringLiteral("SFTPRekey required 1 1")});
        else
            m_server = std::make_unique<SshdServer>(QStringList{QStringLiteral("RekeyLimit 1M 1")});
        if (!m_server->start())
            QSKIP(qPrintable(m_server->skipReason()));
        m_session = std::make_unique<SFTPSession>();
        QCOMPARE(outcome(m_session->connect(m_server->site(), m_server->password())), QString());
        // At one exchange per megabyte, 64 MiB puts dozens of them inside a single copy.
        const QByteArray data = randomBytes(64 * 1024 * 1024, 17);
        QFuture<void> copy;
        if (upload) {
            writeFile(local(QStringLiteral("big.bin")), data);
            // An upload's future carries a result; converting it to QFuture<void> drops that, so
            // both directions share `copy`.
            copy = QFuture<void>(
                m_session->upload(local(QStringLiteral("big.bin")), QStringLiteral("big.bin"), {}));
        } else {
            m_server->put(QStringLiteral("big.bin"), data);
            copy = m_session->download(QStringLiteral("big.bin"), local(QStringLiteral("big.bin")), {});
        }

        // Commands next to the copy, while keys change under both.
        QStringList made;
        // Four rounds run even if the copy is already done, so `made` is never empty below. While
        // it still runs, 200 rounds is the ceiling.
        for (int round = 0; round < 4 || (!copy.isFinished() && round < 200); ++round) {
            const QString folder = QStringLiteral("文件夹%1").arg(round);
            QCOMPARE(outcome(m_session->mkdir(folder)), QString());
            made.append(folder);
            QFuture<RemoteListing> listing = m_session->list();
            QCOMPARE(outcome(listing), QString());
            QStringList names;
            for (const RemoteItem& item : listing.result().items)
                names.append(item.name);
            // The mkdir was answered before the listing began, so its folder has to be there.
            QVERIFY2(names.contains(folder), qPrintable(names.join(QLatin1Char(' '))));
        }

        QCOMPARE(outcome(copy), QString());
        // The destination is checked, which is the server's folder for an upload. Comparing hashes
        // keeps 64 MiB of data out of a failure message.
        const QString copied = upload ? remote(QStringLiteral("big.bin")) : local(QStringLiteral("big.bin"));
        QCOMPARE(sha256(fileBytes(copied)), sha256(data));
        QVERIFY(m_session->isConnected());

        // The connection still works after the copy.
        QCOMPARE(outcome(m_session->rename(made.first(), QStringLiteral("改名"))), QString());
        // Looks at the server's folder on disk, independently of what the session reports.
        QVERIFY(QFileInfo(remote(QStringLiteral("改名"))).isDir());
    }
};

QTEST_GUILESS_MAIN(TestSftpRekey)
#include "tst_sftp_rekey.moc"
