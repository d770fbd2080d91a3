// Streaming uploads and downloads of SFTPSession against real servers.
#include "Await.h"
#include "SFTPSession.h"
#include "ScriptedSftpServer.h"
#include "SshdServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (qsizetype i = 0; i + 4 <= size; i += 4) {
        const quint32 word = generator.generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    for (qsizetype i = size - size % 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSftpTransfer : public QObject {
    Q_OBJECT

private:
    enum class Server { Sshd, AsyncSsh, Raw };
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<SFTPSession> m_session;
    QTemporaryDir m_local;

    static void addServers()
    {
        QTest::addColumn<Server>("server");
        QTest::newRow("sshd") << Server::Sshd;
        QTest::newRow("asyncssh") << Server::AsyncSsh;
    }

    bool connectTo(Server kind, const QStringList& arguments = {})
    {
        if (kind == Server::Sshd)
            m_server = std::make_unique<SshdServer>();
        else
            m_server = std::make_unique<ScriptedSftpServer>(
                arguments, kind == Server::Raw ? ScriptedSftpServer::Kind::Raw : ScriptedSftpServer::Kind::AsyncSsh);
        if (!m_server->start())
            return false;
        m_session = std::make_unique<SFTPSession>();
        QFuture<void> connected = m_session->connect(m_server->site(), m_server->password());
        connected.waitForFinished();
        return true;
    }

    QString local(const QString& name) const { return m_local.filePath(name); }

private Q_SLOTS:
    void cleanup()
    {
        m_session.reset();
        m_server.reset();
        QDir(m_local.path()).removeRecursively();
        QDir().mkpath(m_local.path());
    }

    void largeRandomFileBothWays_data() { addServers(); }
    void largeRandomFileBothWays()
    {
        QFETCH(Server, server);
        if (!connectTo(server))
            QSKIP(qPrintable(m_server->skipReason()));
        const QByteArray data = randomBytes(64 * 1024 * 1024 + 12345);
        m_server->put(QStringLiteral("big.bin"), data);

        QList<qint64> reports;
        QFuture<void> down = m_session->download(QStringLiteral("big.bin"), local(QStringLiteral("big.bin")),
                                                 [&](qint64 done, qint64) { reports.append(done); });
        AWAIT(down);
        QCOMPARE(errorOf(down), QString());
        QCOMPARE(QCryptographicHash::hash(fileBytes(local(QStringLiteral("big.bin"))), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        QCOMPARE(reports.last(), data.size());

        QFuture<void> up = m_session->upload(local(QStringLiteral("big.bin")), QStringLiteral("back.bin"), {});
        AWAIT(up);
        QCOMPARE(errorOf(up), QString());
        const QString back = m_server->localPath(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("back.bin")));
        QVERIFY(fileBytes(back) == data);
    }
};

QTEST_GUILESS_MAIN(TestSftpTransfer)
#include "tst_sftp_transfer.moc"
