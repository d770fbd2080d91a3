// Listing and folder commands of SFTPSession against real servers.
#include "Await.h"
#include "SFTPSession.h"
#include "ScriptedSftpServer.h"
#include "SshdServer.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

class TestSftpBrowse : public QObject {
    Q_OBJECT

private:
    enum class Server { Sshd, AsyncSsh };
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<SFTPSession> m_session;

    static void addServers()
    {
        QTest::addColumn<Server>("server");
        QTest::newRow("sshd") << Server::Sshd;
        QTest::newRow("asyncssh") << Server::AsyncSsh;
    }

    // Starts the server of the current data row and connects to it.
    bool connectTo(Server kind, const QStringList& arguments = {})
    {
        if (kind == Server::Sshd)
            m_server = std::make_unique<SshdServer>();
        else
            m_server = std::make_unique<ScriptedSftpServer>(arguments);
        if (!m_server->start())
            return false;
        m_session = std::make_unique<SFTPSession>();
        QFuture<void> connected = m_session->connect(m_server->site(), m_server->password());
        connected.waitForFinished();
        return true;
    }

private Q_SLOTS:
    void cleanup()
    {
        m_session.reset();
        m_server.reset();
    }

    void listsTheStartFolderSorted_data() { addServers(); }
    void listsTheStartFolderSorted()
    {
        QFETCH(Server, server);
        if (!connectTo(server))
            QSKIP(qPrintable(m_server->skipReason()));
        m_server->makeFolder(QStringLiteral("B"));
        m_server->makeFolder(QStringLiteral("a"));
        m_server->put(QStringLiteral("x10"), "ten");
        m_server->put(QStringLiteral("x9"), "nine!");

        QFuture<RemoteListing> listing = m_session->list();
        AWAIT(listing);
        QCOMPARE(errorOf(listing), QString());
        const QString folder = m_server->remoteFolder();
        QCOMPARE(listing.result().path, folder);
        QStringList names;
        for (const RemoteItem& item : listing.result().items) {
            names << item.name;
            QCOMPARE(item.path, RemoteItem::join(folder, item.name));
        }
        QCOMPARE(names, (QStringList{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("x9"), QStringLiteral("x10")}));
        QVERIFY(listing.result().items[0].isDir);
        QVERIFY(!listing.result().items[2].isDir);
        QCOMPARE(listing.result().items[2].size, 5);
        QVERIFY(listing.result().items[2].modified.has_value());
        QCOMPARE(m_session->pwd(), folder);
    }
};

QTEST_GUILESS_MAIN(TestSftpBrowse)
#include "tst_sftp_browse.moc"
