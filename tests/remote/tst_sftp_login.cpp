// Logging in the way OpenSSH does: ssh-agent, identity files with and
// without passphrases, the stored password, keyboard-interactive prompts,
// multi-step logins, host aliases from ~/.ssh/config, one jump host, and
// what a refused login reports. Each test has a HOME of its own.
#include "ScriptedSftpServer.h"
#include "SshdServer.h"
#include "StoreFixture.h"
#include "TestSettings.h"
#include "remote/ssh/SshConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Key {
    QString path;
    QString publicLine; // "ssh-ed25519 AAAA… comment"
};

Key makeKey(const QString& path, const QString& passphrase = QString())
{
    QDir().mkpath(QFileInfo(path).path());
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  passphrase, QStringLiteral("-C"), QStringLiteral("pelinor-login"), QStringLiteral("-f"),
                  path});
    keygen.waitForFinished(30000);
    QFile pub(path + QStringLiteral(".pub"));
    if (keygen.exitCode() != 0 || !pub.open(QIODevice::ReadOnly))
        qFatal("ssh-keygen failed for %s", qPrintable(path));
    return {path, QString::fromUtf8(pub.readAll()).trimmed()};
}

void writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

// A real ssh-agent on a socket of the test's own, ended by its PID.
class Agent {
public:
    explicit Agent(const QString& socket) : m_socket(socket)
    {
        m_process.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    }
    ~Agent()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool ready()
    {
        return QTest::qWaitFor([this] { return QFileInfo::exists(m_socket); }, 20000);
    }
    bool add(const QString& keyPath)
    {
        QProcess add;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), m_socket);
        add.setProcessEnvironment(environment);
        add.start(QStringLiteral("ssh-add"), {QStringLiteral("-q"), keyPath});
        return add.waitForFinished(30000) && add.exitCode() == 0;
    }

private:
    QString m_socket;
    QProcess m_process;
};

} // namespace

class TestSftpLogin final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_realHome;

    QString home(const QString& path) const { return m_home->filePath(path); }

    // A Store for site, reading only the test's ~/.ssh/config.
    Store& open(StoreFixture& fixture, const Site& site, const QString& password)
    {
        fixture.setSshConfigFiles({home(QStringLiteral(".ssh/config")), QStringLiteral("/dev/null")});
        return fixture.open(site, password);
    }

    static QString passwordOff() { return QStringLiteral("PasswordAuthentication no"); }

private Q_SLOTS:
    void initTestCase()
    {
        TestSettings::isolate();
        m_realHome = qgetenv("HOME");
    }
    void init()
    {
        TestSettings::clear();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qunsetenv("SSH_AUTH_SOCK");
    }
    void cleanup()
    {
        qunsetenv("SSH_AUTH_SOCK");
        qputenv("HOME", m_realHome);
        m_home.reset();
    }

    // The OpenSSH configuration as read for one host: first value wins,
    // IdentityFile adds up, Include and negated patterns are honoured.
    void readsHostSettings()
    {
        writeText(home(QStringLiteral(".ssh/config")), QStringLiteral("IdentityFile ~/first_key\n"
                                                                      "Host web !web.old *.example\n"
                                                                      "  HostName=%h.internal\n"
                                                                      "  Port 2200\n"
                                                                      "  IdentityFile \"~/keys/with space\"\n"
                                                                      "  IdentitiesOnly yes\n"
                                                                      "Include conf.d/*.conf\n"
                                                                      "Host web\n"
                                                                      "  Port 9999\n"
                                                                      "  ProxyJump none\n"));
        writeText(home(QStringLiteral(".ssh/conf.d/jump.conf")),
                  QStringLiteral("Host web\n  ProxyJump alice@bastion:2022\n"));
        writeText(home(QStringLiteral("system_config")),
                  QStringLiteral("Host *\n  IdentityFile %d/.ssh/id_%r\n  Port 1\n  User bob\n"));
        const SshConfigFiles files{home(QStringLiteral(".ssh/config")),
                                   home(QStringLiteral("system_config"))};

        const HostSettings web = readHostSettings(QStringLiteral("web"), QStringLiteral("carol"), files);
        QCOMPARE(web.hostName, QStringLiteral("web.internal"));
        QCOMPARE(web.port, std::optional<int>(2200));
        QCOMPARE(web.user, QStringLiteral("bob"));
        QCOMPARE(web.identityFiles,
                 QStringList({home(QStringLiteral("first_key")), home(QStringLiteral("keys/with space")),
                              home(QStringLiteral(".ssh/id_carol"))}));
        QVERIFY(web.identitiesOnly);
        QCOMPARE(web.proxyJump, QStringLiteral("alice@bastion:2022"));

        const HostSettings old = readHostSettings(QStringLiteral("web.old"), QStringLiteral("carol"), files);
        QCOMPARE(old.hostName, QString());
        QCOMPARE(old.port, std::optional<int>(1));
        QVERIFY(!old.identitiesOnly);

        const HostSettings none =
            readHostSettings(QStringLiteral("web"), QStringLiteral("carol"),
                             {home(QStringLiteral("missing")), QStringLiteral("/nonexistent/x")});
        QCOMPARE(none.hostName, QString());
        QVERIFY(!none.port);
        QVERIFY(none.identityFiles.isEmpty());

        const std::optional<JumpTarget> jump = parseProxyJump(web.proxyJump);
        QVERIFY(jump);
        QCOMPARE(jump->user, QStringLiteral("alice"));
        QCOMPARE(jump->host, QStringLiteral("bastion"));
        QCOMPARE(jump->port, 2022);
        QCOMPARE(parseProxyJump(QStringLiteral("ssh://[::1]:23"))->host, QStringLiteral("::1"));
        QVERIFY(!parseProxyJump(QStringLiteral("a,b")));
    }

    // The agent's key logs in; an encrypted default key is never asked for
    // because the agent is tried first.
    void logsInWithAgentKey()
    {
        const Key key = makeKey(home(QStringLiteral("elsewhere/agent_key")));
        makeKey(home(QStringLiteral(".ssh/id_ed25519")), QStringLiteral("unused-pass"));
        Agent agent(home(QStringLiteral("agent.sock")));
        QVERIFY(agent.ready());
        QVERIFY(agent.add(key.path));
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(home(QStringLiteral("agent.sock"))));

        SshdServer server({passwordOff()}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QVERIFY(fixture.dialogs().asked.isEmpty());
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted publickey")));
    }

    void logsInWithDefaultIdentityFile()
    {
        const Key key = makeKey(home(QStringLiteral(".ssh/id_ed25519")));
        SshdServer server({passwordOff()}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QVERIFY(fixture.dialogs().asked.isEmpty());
    }

    void asksForPassphrase_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("answered") << std::optional<QString>(QStringLiteral("key-pass"))
                                  << QStringLiteral("publickey");
        QTest::newRow("cancelled: the password follows")
            << std::optional<QString>() << QStringLiteral("password");
    }
    void asksForPassphrase()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, accepted);
        const Key key = makeKey(home(QStringLiteral(".ssh/id_ed25519")), QStringLiteral("key-pass"));
        SshdServer server({}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), server.password());
        fixture.dialogs().passphrases = {answer};
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QCOMPARE(fixture.dialogs().asked, QStringList{QStringLiteral("keyPassphrase ~/.ssh/id_ed25519")});
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted ") + accepted));
    }

    // PAM's keyboard-interactive login takes the stored password.
    void answersKeyboardInteractiveWithPassword()
    {
        SshdServer server({QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes"),
                           passwordOff()});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), server.password());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QVERIFY(fixture.dialogs().asked.isEmpty());
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted keyboard-interactive")));
    }

    // A second prompt (a one-time code) goes to the user with the server's text.
    void asksForOneTimeCode_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("connects");
        QTest::newRow("answered") << std::optional<QString>(QStringLiteral("424242")) << true;
        QTest::newRow("cancelled") << std::optional<QString>() << false;
    }
    void asksForOneTimeCode()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, connects);
        ScriptedSftpServer server({QStringLiteral("--kbdint-code"), QStringLiteral("424242")});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), server.password());
        fixture.dialogs().loginAnswers = {code};
        QCOMPARE(fixture.connect(), connects);
        QCOMPARE(fixture.dialogs().loginPromptsAsked.size(), 1);
        const LoginPrompt prompt = fixture.dialogs().loginPromptsAsked.constFirst();
        QCOMPARE(prompt.text, QStringLiteral("Verification code: "));
        QCOMPARE(prompt.instruction, QStringLiteral("A code was sent to you."));
        QVERIFY(prompt.echo);
        QCOMPARE(prompt.endpoint, QStringLiteral("127.0.0.1:%1").arg(server.port()));
        if (!connects)
            QVERIFY2(fixture.store().status().contains(
                         QStringLiteral("已尝试 键盘交互（服务器接受：keyboard-interactive）")),
                     qPrintable(fixture.store().status()));
    }

    void completesKeyThenPassword_data()
    {
        QTest::addColumn<bool>("withPassword");
        QTest::newRow("key and password") << true;
        QTest::newRow("key alone") << false;
    }
    void completesKeyThenPassword()
    {
        QFETCH(bool, withPassword);
        const Key key = makeKey(home(QStringLiteral(".ssh/id_ed25519")));
        SshdServer server({QStringLiteral("AuthenticationMethods publickey,password")}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), withPassword ? server.password() : QString());
        QCOMPARE(fixture.connect(), withPassword);
        if (!withPassword)
            QCOMPARE(
                fixture.store().status(),
                QStringLiteral("127.0.0.1:%1 拒绝了登录：已尝试 ~/.ssh/id_ed25519（服务器接受：password）")
                    .arg(server.port()));
    }

    // The site names an alias; the configuration gives address, port and key.
    void resolvesHostAlias()
    {
        const Key key = makeKey(home(QStringLiteral("keys/alias_key")));
        SshdServer server({passwordOff()}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        writeText(home(QStringLiteral(".ssh/config")),
                  QStringLiteral("# Pelinor test\nHost other\n    Port 1\n\n"
                                 "Host testbox\n    HostName 127.0.0.1\n    Port %1\n"
                                 "    IdentityFile ~/keys/alias_key\n    IdentitiesOnly yes\n"
                                 "Host *\n    Port 2\n    HostName 192.0.2.1\n")
                      .arg(server.port()));
        Site site = server.site();
        site.host = QStringLiteral("testbox");
        site.port = 22;
        StoreFixture fixture;
        open(fixture, site, QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
    }

    // Through a second sshd as jump host: both host keys are asked about on
    // first contact, and a changed key on the jump host stops the connection.
    void connectsThroughJumpHost_data()
    {
        QTest::addColumn<bool>("jumpKeyChanged");
        QTest::newRow("first contact") << false;
        QTest::newRow("jump host key changed") << true;
    }
    void connectsThroughJumpHost()
    {
        QFETCH(bool, jumpKeyChanged);
        const Key key = makeKey(home(QStringLiteral("keys/jump_key")));
        SshdServer jump({passwordOff()}, {key.publicLine});
        SshdServer target;
        if (!jump.start())
            QSKIP(qPrintable(jump.skipReason()));
        if (!target.start())
            QSKIP(qPrintable(target.skipReason()));
        writeText(home(QStringLiteral(".ssh/config")),
                  QStringLiteral("Host target\n    HostName 127.0.0.1\n    Port %1\n    ProxyJump jumpbox\n"
                                 "Host jumpbox\n    HostName 127.0.0.1\n    Port %2\n"
                                 "    IdentityFile ~/keys/jump_key\n")
                      .arg(target.port())
                      .arg(jump.port()));
        Site site = target.site();
        site.host = QStringLiteral("target");
        site.port = 22;
        site.allowInsecure = false;
        StoreFixture fixture;
        if (jumpKeyChanged)
            writeText(fixture.knownHostsPath(), jump.foreignKnownHostsLine() + u'\n');
        else
            fixture.dialogs().hostKeyAnswers = {true, true};
        open(fixture, site, target.password());
        QCOMPARE(fixture.connect(), !jumpKeyChanged);
        if (jumpKeyChanged) {
            QVERIFY(fixture.dialogs().asked.isEmpty());
            QVERIFY2(fixture.store().status().contains(
                         QStringLiteral("主机 127.0.0.1:%1 的密钥与记录不符").arg(jump.port())),
                     qPrintable(fixture.store().status()));
            QVERIFY(!target.output().contains(QStringLiteral("Accepted")));
            return;
        }
        QCOMPARE(fixture.dialogs().hostKeysAsked.size(), 2);
        QCOMPARE(fixture.dialogs().hostKeysAsked.at(0).port, qint64(jump.port()));
        QCOMPARE(fixture.dialogs().hostKeysAsked.at(1).port, qint64(target.port()));
        QTRY_VERIFY(jump.output().contains(QStringLiteral("Accepted publickey")));
        QTRY_VERIFY(target.output().contains(QStringLiteral("Accepted password")));
        QCOMPARE(fixture.store().remotePath(), target.remoteFolder());
    }

    // Every method fails: the message lists them, with no secret in it.
    void reportsWhatWasTried()
    {
        const Key agentKey = makeKey(home(QStringLiteral("elsewhere/agent_key")));
        makeKey(home(QStringLiteral(".ssh/id_ed25519")));
        const Key encrypted = makeKey(home(QStringLiteral(".ssh/id_ecdsa")), QStringLiteral("secret-pass"));
        Agent agent(home(QStringLiteral("agent.sock")));
        QVERIFY(agent.ready());
        QVERIFY(agent.add(agentKey.path));
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(home(QStringLiteral("agent.sock"))));

        // Only the encrypted key is authorized, and its passphrase is wrong.
        SshdServer server({}, {encrypted.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        const QString password = server.password() + QStringLiteral("-wrong");
        open(fixture, server.site(), password);
        fixture.dialogs().passphrases = {QStringLiteral("wrong-pass"), std::nullopt};
        QVERIFY(!fixture.connect());
        const QString message = fixture.store().status();
        QCOMPARE(message,
                 QStringLiteral("127.0.0.1:%1 拒绝了登录：已尝试 ssh-agent 中的 1 个密钥、~/.ssh/id_ed25519、"
                                "~/.ssh/id_ecdsa、密码（服务器接受：publickey,password）")
                     .arg(server.port()));
        for (const QString& secret : {password, QStringLiteral("wrong-pass"), QStringLiteral("secret-pass")})
            QVERIFY(!message.contains(secret));
        QCOMPARE(fixture.dialogs().asked.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSftpLogin)
#include "tst_sftp_login.moc"
