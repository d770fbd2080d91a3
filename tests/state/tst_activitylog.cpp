/*
 * Checks ActivityLog by itself, then the lines a Store writes to it while it works against a real
 * sshd. The connected tests share one path: start a server, open the store with a site and a
 * password, connect, then find lines by their text with lineWith and compare them with the
 * expected wording. Answers to dialogs are queued before the step that asks for them, and work
 * that goes on in the background is polled for. Two key pairs made once for the suite serve the
 * agent logins. Where the server cannot start, the test is skipped.
 */
#include "SshAgent.h"
#include "SshdServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"

#include "state/ActivityLog.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The log the user can open: what a session did, with the time, bounded,
// and never a password; how the connection checked the host key and
// logged in.
class TestActivityLog final : public StoreSuite {
    Q_OBJECT

public:
    // The tests that use m_sshd start it themselves, so keepsTheNewestLines runs even where no
    // server can.
    TestActivityLog() : StoreSuite(RemoteFolder::byTests) {}

private Q_SLOTS:
    void keepsTheNewestLines();
    void aSessionWithAFailure();
    void aRefusedLoginHoldsNoPassword();
    void notesHostKeyAndPasswordLogin_data();
    void notesHostKeyAndPasswordLogin();
    void notesTheAgentKeyThatLoggedIn_data();
    void notesTheAgentKeyThatLoggedIn();

private:
    // The line holding text, or an empty string.
    QString lineWith(const QString& text) const;

    void setUpSuite() override;
    void setUpTest() override;

    // Holds the key files, which QTemporaryDir deletes along with the suite object.
    QTemporaryDir m_keys;
    SshKeyPair m_authorized; // the key the agent logs in with
    SshKeyPair m_other;      // a key the server refuses
};

void TestActivityLog::setUpSuite()
{
    QVERIFY(m_keys.isValid());
    m_authorized = SshKeyPair::make(m_keys.filePath(QStringLiteral("authorized")));
    m_other = SshKeyPair::make(m_keys.filePath(QStringLiteral("other")));
}

void TestActivityLog::setUpTest()
{
    // An agent inherited from the shell could log in with its own keys, and the login line would
    // then not name the password.
    qunsetenv("SSH_AUTH_SOCK"); // an agent only where a test starts one
}

// Searches from the oldest line, so a text logged twice gives its first line. An empty result
// means that no line holds the text, which is how the password checks use it.
QString TestActivityLog::lineWith(const QString& text) const
{
    const QStringList& lines = m_fixture->store().log().lines();
    for (const QString& line : lines) {
        if (line.contains(text))
            return line;
    }
    return QString();
}

void TestActivityLog::keepsTheNewestLines()
{
    ActivityLog log;
    QSignalSpy added(&log, &ActivityLog::added);
    for (qsizetype i = 0; i < ActivityLog::maxLines + 5; ++i)
        log.add(QStringLiteral("line %1").arg(i));
    QCOMPARE(log.lines().size(), ActivityLog::maxLines);
    const QRegularExpression stamped(QStringLiteral("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  line 5$"));
    QVERIFY2(stamped.match(log.lines().first()).hasMatch(), qPrintable(log.lines().first()));
    QVERIFY(log.lines().last().endsWith(QStringLiteral("  line %1").arg(ActivityLog::maxLines + 4)));
    // The signal comes for each line added, including the five that pushed an old one out, and it
    // carries the line with its time, as stored.
    QCOMPARE(added.count(), ActivityLog::maxLines + 5);
    QCOMPARE(added.last().first().toString(), log.lines().last());
}

void TestActivityLog::aSessionWithAFailure()
{
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    // Both files are in place before the store opens, so that the listings searched below can hold
    // them.
    const QString gonePath = m_sshd.put(QStringLiteral("gone.txt"), "soon removed");
    const QString file = m_fixture->local().file(QStringLiteral("up.bin"), randomBytes(100 * 1024));
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    QVERIFY(!lineWith(QStringLiteral("连接 ") + m_sshd.site().username + QLatin1Char('@')).isEmpty());
    QVERIFY(!lineWith(QStringLiteral("已连接")).isEmpty());

    // The name is queued first because makeRemoteFolder asks for it through the fixture's dialogs.
    m_fixture->dialogs().prompts.push_back(QStringLiteral("新文件夹"));
    store.makeRemoteFolder();
    QTRY_VERIFY_WITH_TIMEOUT(!lineWith(QStringLiteral("新建文件夹 新文件夹：完成")).isEmpty(), 30000);
    // The log line may come before the store is idle, and the next step needs it idle.
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);

    const auto upload =
        std::find_if(store.localItems().cbegin(), store.localItems().cend(),
                     [](const LocalItem& item) { return item.name == QStringLiteral("up.bin"); });
    QVERIFY(upload != store.localItems().cend());
    // The iterator points into the store's own list, so it is used at once, before a new listing
    // could replace the items.
    store.enqueueUpload(*upload);
    QVERIFY(m_fixture->waitForTransfers());
    // The starting line gives the full local path, the finishing line the bare name and the size:
    // 100 * 1024 bytes read as 100.0 KB. What follows the size varies, so the match stops at the
    // comma.
    QVERIFY(!lineWith(QStringLiteral("上传 ") + file).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!lineWith(QStringLiteral("up.bin：完成（100.0 KB，")).isEmpty(), 30000);

    // The file goes behind Pelinor's back: deleting it fails, in full.
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    const auto gone =
        std::find_if(store.remoteItems().cbegin(), store.remoteItems().cend(),
                     [](const RemoteItem& item) { return item.name == QStringLiteral("gone.txt"); });
    QVERIFY(gone != store.remoteItems().cend());
    store.setRemoteSelection({gone->path});
    // Removed after it is selected, so the store still lists it and sends the delete to a server
    // that no longer has it.
    QVERIFY(QFile::remove(m_sshd.localPath(gonePath)));
    m_fixture->dialogs().confirms.push_back(true);
    store.deleteRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    const QString failure = lineWith(QStringLiteral("删除 ") + gonePath + QStringLiteral(" 失败："));
    QVERIFY2(!failure.isEmpty(), qPrintable(store.log().lines().join(QLatin1Char('\n'))));
    // The toast is the tail of the logged line, so the user reads the same reason in both places.
    QVERIFY2(failure.endsWith(store.toast()), qPrintable(failure));
    // The server's refusal names the step; the log does not say it twice.
    QCOMPARE(failure.count(QStringLiteral("失败：")), 1);

    store.disconnect();
    QTRY_VERIFY(!lineWith(QStringLiteral("断开连接")).isEmpty());
    // Looked at after the disconnect, so the lines of the whole session are covered.
    for (const QString& line : store.log().lines())
        QVERIFY2(!line.contains(m_sshd.password()), qPrintable(line));
}

void TestActivityLog::aRefusedLoginHoldsNoPassword()
{
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    const QString wrong = QStringLiteral("not-the-password-7f3a");
    Store& store = m_fixture->open(m_sshd.site(), wrong);
    QVERIFY(!m_fixture->connect());
    const QString failure = lineWith(QStringLiteral("连接失败："));
    QVERIFY2(failure.endsWith(store.status()), qPrintable(failure));
    // Neither the password tried nor the one the server would have taken may show up.
    for (const QString& line : store.log().lines())
        QVERIFY2(!line.contains(wrong) && !line.contains(m_sshd.password()), qPrintable(line));
}

void TestActivityLog::notesHostKeyAndPasswordLogin_data()
{
    QTest::addColumn<bool>("allowInsecure");
    QTest::addColumn<bool>("recorded"); // known_hosts holds the server's key
    QTest::addColumn<QString>("verdict");
    QTest::newRow("known") << false << true << QStringLiteral("与 known_hosts 中记录的一致");
    // Ends in a space because the path of known_hosts follows, which the test checks separately.
    QTest::newRow("first met, trusted") << false << false << QStringLiteral("首次遇到，已由用户信任并记入 ");
    QTest::newRow("not checked") << true << false << QStringLiteral("未经校验（站点设置了跳过主机密钥校验）");
}

void TestActivityLog::notesHostKeyAndPasswordLogin()
{
    QFETCH(bool, allowInsecure);
    QFETCH(bool, recorded);
    QFETCH(QString, verdict);
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    Site site = m_sshd.site();
    site.allowInsecure = allowInsecure;
    // A recorded key needs no answer, a first meeting needs one queued yes, and a site that skips
    // the check gets neither.
    if (recorded)
        writeFile(m_fixture->knownHostsPath(), m_sshd.knownHostsLine().toUtf8() + '\n');
    else if (!allowInsecure)
        m_fixture->dialogs().hostKeyAnswers.push_back(true);
    Store& store = m_fixture->open(site, m_sshd.password());
    QVERIFY2(m_fixture->connect(), qPrintable(store.status()));

    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(m_sshd.port());
    const QString hostKey = lineWith(QStringLiteral("主机密钥："));
    const QString expected =
        QStringLiteral("主机密钥：%1 的 ED25519 密钥 %2 %3").arg(endpoint, m_sshd.fingerprint(), verdict);
    QVERIFY2(hostKey.contains(expected), qPrintable(hostKey));
    if (!recorded && !allowInsecure)
        QVERIFY2(hostKey.endsWith(m_fixture->knownHostsPath()), qPrintable(hostKey));
    const QString login = lineWith(QStringLiteral("登录方式："));
    QVERIFY2(login.contains(QStringLiteral("登录方式：密码（%1@%2").arg(m_sshd.user(), endpoint)),
             qPrintable(login));
    // Connecting, the notes, then connected.
    const QStringList& lines = store.log().lines();
    QVERIFY(lines.indexOf(hostKey) < lines.indexOf(login));
    // If the connected line were missing, lineWith would give an empty string and indexOf -1, and
    // this would fail.
    QVERIFY(lines.indexOf(login) < lines.indexOf(lineWith(QStringLiteral("已连接"))));
    QVERIFY2(lineWith(m_sshd.password()).isEmpty(), qPrintable(lineWith(m_sshd.password())));
}

void TestActivityLog::notesTheAgentKeyThatLoggedIn_data()
{
    // The agent lists the refused key first: the line names the one that
    // signed the login, and what was refused before it.
    QTest::addColumn<bool>("authorized"); // the server takes the agent's second key
    QTest::addColumn<QString>("methods");
    // Needs the keys from setUpSuite. Only %1 is filled here; %2 and %3 wait for the user and the
    // endpoint, known once the test's server runs.
    QTest::newRow("the agent's second key")
        << true << QStringLiteral("ssh-agent 中的密钥 (ED25519 %1)（%2@%3）").arg(m_authorized.fingerprint());
    QTest::newRow("the password after the agent's keys")
        << false << QStringLiteral("密码（%2@%3；之前尝试未成功：ssh-agent 中的 2 个密钥）");
}

void TestActivityLog::notesTheAgentKeyThatLoggedIn()
{
    QFETCH(bool, authorized);
    QFETCH(QString, methods);
    const QTemporaryDir socketFolder; // an agent's socket outlives it
    SshAgent agent(socketFolder.filePath(QStringLiteral("agent.sock")));
    QVERIFY(agent.load({m_other, m_authorized}));
    // A server of its own, since the accepted keys are given when it is made. With an empty list
    // both agent keys are refused and the password is left.
    SshdServer server({}, authorized ? QStringList{m_authorized.publicLine} : QStringList{});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY2(m_fixture->connect(), qPrintable(store.status()));
    const QString login = lineWith(QStringLiteral("登录方式："));
    // A two-argument arg fills the lowest-numbered markers left, so %2 takes the user and %3 the
    // endpoint in both rows.
    const QString expected = QStringLiteral("登录方式：") +
                             methods.arg(server.user(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    // Matched to the end of the line, so nothing may follow the closing bracket.
    QVERIFY2(login.endsWith(expected), qPrintable(login + QLatin1Char('\n') + expected));
    QVERIFY2(!login.contains(m_other.fingerprint()), qPrintable(login));
    QVERIFY2(lineWith(server.password()).isEmpty(), qPrintable(lineWith(server.password())));
}

QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
