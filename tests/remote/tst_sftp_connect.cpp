// Connecting and disconnecting SFTPSession: preconditions, login failures,
// the start folder, host keys in known_hosts, and what a second connect or
// a disconnect leaves behind.
#include "Await.h"
#include "LoopbackConnections.h"
#include "ScriptedSftpServer.h"
#include "SshdServer.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The mask keeps the permission bits and drops the file type: a regular file's 0100600 becomes
// 0600.
int mode(const QString& path)
{
    // Starting from zeros, a missing path gives mode 0, which matches neither 0600 nor 0700.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 07777);
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// care about the difference check QFile::exists.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folder first, because init() empties the home folder before each test. The
// file is flushed and closed when the function returns, so a session started afterwards reads the
// whole text.
void writeAll(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

// Runs real sessions against servers on the loopback address. Tests of host keys go through
// checkingSession() and checked(), which together turn the check on, while the others use a plain
// session and the server's site as it is. connectError() drives each connection attempt that
// reaches a server and turns the outcome into a string, empty on success. Where no server can be
// started, the test is skipped and does not fail.
class TestSftpConnect : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // The keys asked about, in order. Its size tells whether the user would have seen a question,
    // and how often.
    QList<HostKeyInfo> m_asked;
    // The answer to the next question. It is read when the question comes, so a test may change it
    // until it connects.
    bool m_trust = true;

    QString knownHosts() const { return m_home.filePath(QStringLiteral("ssh/known_hosts")); }

    // A session that checks host keys against knownHosts() and answers the
    // first-contact question with m_trust.
    std::unique_ptr<SFTPSession> checkingSession()
    {
        auto session = std::make_unique<SFTPSession>();
        session->setKnownHostsPath(knownHosts());
        // The handler captures this object and writes to m_asked, so the session must not outlive
        // the test object.
        session->setHostKeyQuestion([this](const HostKeyInfo& key) {
            m_asked.append(key);
            return m_trust;
        });
        return session;
    }

    // Servers' sites skip the host key check when used unchanged. This works on a copy with the
    // check turned on and leaves the server's own site alone.
    static Site checked(Site site)
    {
        site.allowInsecure = false;
        return site;
    }

    // Returns an empty string on success and the error text otherwise. Waiting up to two minutes
    // keeps events running; after that the marker text is returned, which matches no expected
    // message, so a hang shows up as an ordinary failure.
    static QString connectError(SFTPSession& session, const Site& site, const QString& password)
    {
        QFuture<QString> connected = session.connect(site, password);
        if (!QTest::qWaitFor([&] { return connected.isFinished(); }, 120000))
            return QStringLiteral("<time-out>");
        return errorOf(connected);
    }

private Q_SLOTS:
    // Runs before each test and each data row, so no recorded key or earlier question carries
    // over. removeRecursively() also deletes the home folder itself, which is why it is created
    // again.
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        m_asked.clear();
        m_trust = true;
    }

    // A host of blanks alone counts as missing, and the host is checked before the user: with both
    // empty, the message is about the host.
    void checksHostAndUserBeforeAnyNetwork_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank host") << QStringLiteral("   ") << QStringLiteral("root")
                                    << QStringLiteral("先填主机地址");
        QTest::newRow("blank host and user") << QString() << QString() << QStringLiteral("先填主机地址");
        // Names under .invalid do not resolve, so an attempt to connect could not produce the
        // message about the user name.
        QTest::newRow("no user anywhere")
            << QStringLiteral("example.invalid") << QString() << QStringLiteral("SFTP 需要用户名");
    }
    void checksHostAndUserBeforeAnyNetwork()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, error);
        SFTPSession session;
        Site site = Site::fresh();
        site.host = host;
        site.username = user;
        QFuture<QString> connected = session.connect(site, QStringLiteral("pw"));
        // No events are processed between connect() and this line, so the future has to be
        // finished on return.
        QVERIFY(connected.isFinished()); // nothing was started
        QCOMPARE(errorOf(connected), error);
        QVERIFY(!session.isConnected());
        // A session without a connection reports "." as its folder, the same value that
        // disconnecting restores.
        QCOMPARE(session.pwd(), QStringLiteral("."));
    }

    void reportsLoginFailures()
    {
        SshdServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        SFTPSession session;
        // The wrong password is the right one with an x added. The check below that the message
        // does not contain the right password therefore covers the typed one as well.
        const QString wrong = connectError(session, server.site(), server.password() + QStringLiteral("x"));
        QVERIFY2(wrong.contains(QStringLiteral("拒绝了登录：已尝试 ")) &&
                     wrong.contains(QStringLiteral("密码（服务器接受：publickey,password）")),
                 qPrintable(wrong));
        QVERIFY(!wrong.contains(server.password()));
        QVERIFY(!session.isConnected());

        // The site and port are taken while the server runs. Once it has stopped nothing listens
        // on that port, so the next attempt is refused by the system and does not reach a login.
        Site closed = server.site();
        closed.port = server.port();
        server.stop();
        const QString refused = connectError(session, closed, QStringLiteral("pw"));
        QVERIFY2(refused.startsWith(QStringLiteral("无法连接到 127.0.0.1:")) &&
                     refused.contains(QStringLiteral("refused")),
                 qPrintable(refused));
    }

    void resolvesTheStartFolder()
    {
        SshdServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        SFTPSession session;
        Site home = server.site();
        // With no start folder given, the session has to ask the server where it is, which here is
        // the parent of the server's remote folder.
        home.remotePath.clear();
        QCOMPARE(connectError(session, home, server.password()), QString());
        QCOMPARE(session.pwd(), QFileInfo(server.remoteFolder()).path()); // the account's home
        QVERIFY(session.isConnected());
    }

    // A start folder that cannot be resolved: the new connection is closed
    // and the session keeps what it had.
    void aMissingStartFolderKeepsTheSessionAsItWas()
    {
        SshdServer server; // AsyncSSH resolves any path; OpenSSH only a missing last part
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        SFTPSession session;
        Site first = server.site();
        first.remotePath = server.makeFolder(QStringLiteral("first"));
        QCOMPARE(connectError(session, first, server.password()), QString());

        Site missing = server.site();
        // Two levels are missing, not just the last one, so that either kind of server fails to
        // resolve the path.
        missing.remotePath = server.remoteFolder() + QStringLiteral("/nowhere/deeper");
        const QString error = connectError(session, missing, server.password());
        QVERIFY2(
            error.startsWith(QStringLiteral("进入 %1 失败：没有这个文件或文件夹").arg(missing.remotePath)),
            qPrintable(error));
        QVERIFY(session.isConnected());
        QCOMPARE(session.pwd(), first.remotePath);
        // Client and server run on the same machine, so one connection counts as two. The failed
        // attempt can raise the count to four until its connection is closed, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 2,
                                  30000); // the first one's two ends

        // A remembered folder alone would not prove much: the listing shows that the kept
        // connection still answers.
        QFuture<RemoteListing> listing = session.list();
        AWAIT(listing);
        QCOMPARE(listing.result().path, first.remotePath);
    }

    void firstContactAsksOnceAndRecordsTheKey()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        auto session = checkingSession();
        QCOMPARE(connectError(*session, checked(server.site()), server.password()), QString());
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].host, QStringLiteral("127.0.0.1"));
        QCOMPARE(m_asked[0].port, server.port());
        QCOMPARE(m_asked[0].keyType, QStringLiteral("ssh-ed25519"));
        QCOMPARE(m_asked[0].fingerprint, server.fingerprint());

        // Recorded the way OpenSSH keeps it (hashed where ssh_config asks for
        // it), in a private file and folder.
        const QString recorded = readAll(knownHosts()).trimmed();
        // Drops the first field, the host, and keeps the key type and key. A hashed host field
        // contains a random salt and cannot be predicted, so in that case only this tail is
        // compared.
        const QString key = server.knownHostsLine().section(QLatin1Char(' '), 1);
        QVERIFY2(recorded == server.knownHostsLine() || (recorded.startsWith(QStringLiteral("|1|")) &&
                                                         recorded.endsWith(QLatin1Char(' ') + key)),
                 qPrintable(recorded));
        QCOMPARE(mode(knownHosts()), 0600);
        QCOMPARE(mode(QFileInfo(knownHosts()).path()), 0700);

        // A new session has only the file in common with the first one. The count staying at 1
        // shows that the key was found there.
        auto again = checkingSession();
        QCOMPARE(connectError(*again, checked(server.site()), server.password()), QString());
        QCOMPARE(m_asked.size(), 1);
    }

    void trustsKeysThatOpenSshRecorded()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // The comment line comes first, so reading the file has to pass over it to reach the key.
        writeAll(knownHosts(),
                 QStringLiteral("# kept by OpenSSH\n") + server.knownHostsLine()); // no final newline
        auto session = checkingSession();
        QCOMPARE(connectError(*session, checked(server.site()), server.password()), QString());
        QVERIFY(m_asked.isEmpty());
    }

    void aDeclinedKeyStopsTheConnection()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // Must be set before connecting, as the question is answered during the attempt.
        m_trust = false;
        auto session = checkingSession();
        const QString error = connectError(*session, checked(server.site()), server.password());
        QVERIFY2(error.startsWith(QStringLiteral("没有信任主机 127.0.0.1:%1 的密钥").arg(server.port())),
                 qPrintable(error));
        QCOMPARE(m_asked.size(), 1);
        // A declined key leaves no file behind, not even an empty one, so nothing on disk can
        // count as trust later.
        QVERIFY(!QFile::exists(knownHosts()));
        QVERIFY(!session->isConnected());
    }

    void aChangedKeyIsRefusedWithoutAQuestion()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // This line records a different key for the server's address. That is the case of a
        // changed key, as opposed to an unknown host, which would lead to a question.
        const QString recorded = server.foreignKnownHostsLine() + QLatin1Char('\n');
        writeAll(knownHosts(), recorded);
        auto session = checkingSession();
        const QString error = connectError(*session, checked(server.site()), server.password());
        QVERIFY(m_asked.isEmpty());
        QVERIFY2(error.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())), qPrintable(error));
        // The message has to show the fingerprint the server presented, so that the user can
        // compare it with one obtained elsewhere.
        QVERIFY2(error.contains(server.fingerprint()), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("已记录的密钥不再匹配")), qPrintable(error));
        // The recorded key must stay in place. Replacing it would make the next attempt accept the
        // changed key without a word.
        QCOMPARE(readAll(knownHosts()), recorded);
        QVERIFY(!session->isConnected());
    }

    void skippingTheCheckAcceptsAnyKeyAndRecordsNothing()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // The recorded key does not match on purpose: with the check on, this connection would be
        // refused, so success shows that it was skipped.
        writeAll(knownHosts(), server.foreignKnownHostsLine() + QLatin1Char('\n'));
        const QString before = readAll(knownHosts());
        auto session = checkingSession();
        // The site is passed without checked(). The session still has its question handler and
        // known_hosts path, so an empty m_asked and an unchanged file show that neither was used.
        QCOMPARE(connectError(*session, server.site(), server.password()), QString());
        QVERIFY(m_asked.isEmpty());
        QCOMPARE(readAll(knownHosts()), before);
    }

    void disconnectClosesAndForgets()
    {
        ScriptedSftpServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        SFTPSession session;
        // Disconnecting an idle session is no error; its future finishes like any other.
        QFuture<void> idle = session.disconnect(); // never connected
        AWAIT(idle);
        QCOMPARE(errorOf(idle), QString());

        QCOMPARE(connectError(session, server.site(), server.password()), QString());
        QFuture<void> closed = session.disconnect();
        AWAIT(closed);
        QCOMPARE(errorOf(closed), QString());
        QVERIFY(!session.isConnected());
        QCOMPARE(session.pwd(), QStringLiteral("."));
        // Polls because the sockets may disappear a little after the future has finished. Zero
        // means that both ends are gone.
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 0, 30000);
    }

    // Each command reports the missing connection through its future, so callers need only one way
    // to handle errors.
    void everyCommandNeedsAConnection()
    {
        SFTPSession session;
        const QString notConnected = QStringLiteral("还没有连接");
        QTemporaryDir local;
        const QString existing = local.filePath(QStringLiteral("a.txt"));
        writeAll(existing, QStringLiteral("a"));
        QCOMPARE(errorOf(session.list()), notConnected);
        QCOMPARE(errorOf(session.cd(QStringLiteral("/"))), notConnected);
        QCOMPARE(errorOf(session.cdup()), notConnected);
        QCOMPARE(errorOf(session.mkdir(QStringLiteral("x"))), notConnected);
        QCOMPARE(errorOf(session.remove(RemoteItem{QStringLiteral("a"), QStringLiteral("/a"), false, 1, {}})),
                 notConnected);
        QCOMPARE(errorOf(session.rename(QStringLiteral("a"), QStringLiteral("b"))), notConnected);
        QCOMPARE(errorOf(session.download(QStringLiteral("a.txt"), local.filePath(QStringLiteral("d")), {})),
                 notConnected);
        // The failed download must not leave an empty or partial local file under the target name.
        QVERIFY(!QFile::exists(local.filePath(QStringLiteral("d"))));
        // The file exists, so the upload gets past reading it and reaches the check for a
        // connection.
        QCOMPARE(errorOf(session.upload(existing, QStringLiteral("a.txt"), {})), notConnected);
        // The local file is read first: a missing one fails with the file
        // system's error even now.
        const QString missing =
            errorOf(session.upload(local.filePath(QStringLiteral("none")), QStringLiteral("n"), {}));
        QVERIFY2(missing.startsWith(QStringLiteral("读取本地文件")) &&
                     missing.contains(QStringLiteral("No such file")),
                 qPrintable(missing));
    }

    // The replaced connection is closed once nothing runs on it any more.
    void aSecondConnectReplacesAndClosesTheFirst()
    {
        // Two servers mean two ports, so the old and the new connection can be counted separately.
        ScriptedSftpServer first;
        ScriptedSftpServer second;
        if (!first.start() || !second.start())
            QSKIP(qPrintable(first.skipReason() + second.skipReason()));
        SFTPSession session;
        QCOMPARE(connectError(session, first.site(), first.password()), QString());
        Site other = second.site();
        other.remotePath = second.makeFolder(QStringLiteral("second"));
        QCOMPARE(connectError(session, other, second.password()), QString());
        QCOMPARE(session.pwd(), QStringLiteral("/second"));
        // Closing the old connection may take longer than the new connect, so this count is
        // polled. The new one is already up and is compared at once, again as two ends.
        QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(first.port()), 0, 30000);
        QCOMPARE(establishedConnections(second.port()), 2);
    }
};

// Runs with a core application and no display, which is enough for the event processing that
// connectError() waits in.
QTEST_GUILESS_MAIN(TestSftpConnect)
#include "tst_sftp_connect.moc"
