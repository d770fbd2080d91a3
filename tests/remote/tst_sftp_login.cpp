// Logging in the way OpenSSH does: ssh-agent (IdentitiesOnly included),
// identity files with and without passphrases in every format ssh-keygen
// writes, the stored password (even empty), keyboard-interactive prompts,
// multi-step logins, host aliases from ~/.ssh/config, one jump host (and
// its own password), and what a refused login reports. Each test has a
// HOME of its own.
#include "OpenSshClient.h"
#include "ScriptedSftpServer.h"
#include "SshAgent.h"
#include "SshdServer.h"
#include "StoreFixture.h"
#include "TestSettings.h"
#include "remote/ssh/SshConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The fingerprints of the keys sshd accepted, in its log text.
QStringList acceptedKeys(const QString& log)
{
    // The dot does not match a line break, so a match stays within one log line. The greedy part
    // runs on to the last "SHA256:" in that line, and the capture ends at the next white space:
    // "Accepted publickey for bob ... ED25519 SHA256:abc" yields "SHA256:abc".
    static const QRegularExpression accepted(QStringLiteral("Accepted publickey .* (SHA256:\\S+)"));
    QStringList keys;
    // One entry per accepted login, in log order and with duplicates kept, so comparing with a
    // one-element list also checks that there was a single key login.
    for (auto match = accepted.globalMatch(log); match.hasNext();)
        keys << match.next().captured(1);
    return keys;
}

// Standard input replaced by a pipe that stays open and silent, with no
// controlling terminal: where OpenSSL asks for a passphrase by itself, it
// waits there. Closing the pipe on destruction ends such a wait.
class IdleInput {
public:
    // Sets up the pipe or ends the whole run: with the real input left in place, a test that
    // relies on this could be answered by whatever is there.
    IdleInput()
    {
        // The order matters: the old descriptor has to be duplicated before dup2 overwrites it, or
        // the destructor would have nothing to restore. O_CLOEXEC keeps child processes from
        // inheriting the write end; a copy held there would stop a reader from seeing end of file
        // when the destructor closes ours.
        if (::pipe2(m_pipe, O_CLOEXEC) != 0 || (m_saved = ::dup(STDIN_FILENO)) < 0 ||
            ::dup2(m_pipe[0], STDIN_FILENO) < 0)
            qFatal("cannot replace standard input");
        std::clearerr(stdin); // an end met by an earlier wait would stick
        // A session leader would hang up its whole foreground group.
        const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        // For a process that does not lead its session, this detaches that process alone. Opening
        // /dev/tty fails from then on, which leaves standard input as the place to ask. The
        // destructor does not undo it: the terminal stays detached for the rest of the run.
        if (terminal >= 0 && ::getsid(0) != ::getpid())
            ::ioctl(terminal, TIOCNOTTY);
        // The open yields -1 where there is no controlling terminal, and then there is nothing to
        // detach or close.
        if (terminal >= 0)
            ::close(terminal);
    }
    // The write end goes first, while descriptor 0 is still the pipe, so a read blocked there
    // returns with end of file. Only then does dup2 put the saved input back over it.
    ~IdleInput()
    {
        ::close(m_pipe[1]);
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
        ::close(m_pipe[0]);
        // The end of file produced by closing the pipe may have been noted in the stdin stream,
        // which would go on reporting it although the descriptor beneath is the real input again.
        std::clearerr(stdin);
    }
    // A copy would close the same descriptors a second time and restore standard input twice.
    IdleInput(const IdleInput&) = delete;
    IdleInput& operator=(const IdleInput&) = delete;

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

// Replaces the file at path with text in UTF-8, creating missing parent directories. Failure to
// open or write ends the run through qFatal, because a QVERIFY here would return from this helper
// only and let the test carry on without its file.
void writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// Qt Test calls initTestCase() once, then init(), the test and cleanup() for each function or data
// row. Servers, agents and fixtures are locals of the test, so they are gone before cleanup()
// deletes the HOME their files live in. A connection test writes keys and configuration, starts
// its servers, opens a Store, queues the answers its dialogs will give, connects, and then
// compares status, questions asked and server log.
class TestSftpLogin final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // HOME as it was before the first test, put back after each one.
    QByteArray m_realHome;

    // Turns a path relative to the test's HOME into a full one. It needs m_home, so it can be
    // called between init() and cleanup() only.
    QString home(const QString& path) const { return m_home->filePath(path); }

    // A Store for site, reading only the test's ~/.ssh/config.
    Store& open(StoreFixture& fixture, const Site& site, const QString& password)
    {
        // The user's file comes first and the system-wide one second. Naming /dev/null for the
        // latter keeps the machine's own ssh configuration out of the result. The user's file need
        // not exist; several tests never write one.
        fixture.setSshConfigFiles({home(QStringLiteral(".ssh/config")), QStringLiteral("/dev/null")});
        return fixture.open(site, password);
    }

    // A line of sshd configuration. With it a login that succeeds cannot have used the password
    // method, so success itself says something about the key or prompt under test.
    static QString passwordOff() { return QStringLiteral("PasswordAuthentication no"); }

private Q_SLOTS:
    void initTestCase()
    {
        TestSettings::isolate();
        // Has to be read here, since init() replaces HOME before each test.
        m_realHome = qgetenv("HOME");
    }
    void init()
    {
        TestSettings::clear();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // From here on "~" and the default key paths lead into the temporary directory, not to the
        // keys of whoever runs the tests.
        qputenv("HOME", QFile::encodeName(m_home->path()));
        // An agent already running on the machine would offer keys of its own. Tests that want one
        // start an SshAgent after this point.
        qunsetenv("SSH_AUTH_SOCK");
    }
    void cleanup()
    {
        // Runs after failed and skipped tests too, so one test's environment cannot leak into the
        // next. HOME is switched back before its directory is deleted.
        qunsetenv("SSH_AUTH_SOCK");
        qputenv("HOME", m_realHome);
        m_home.reset();
    }

    // The OpenSSH configuration as read for one host: first value wins,
    // IdentityFile adds up, Include and negated patterns are honoured.
    void readsHostSettings()
    {
        // For "web" the IdentityFile above the first Host line applies as to any host, and Port
        // 2200 beats the later 9999. The Include sits inside the first Host block and is read at
        // that place, so the ProxyJump it brings in comes before, and wins over, "ProxyJump none".
        writeText(home(QStringLiteral(".ssh/config")), QStringLiteral("IdentityFile ~/first_key\n"
                                                                      "Host web !web.old *.example\n"
                                                                      "  HostName=%h.internal\n"
                                                                      "  Port 2200\n"
                                                                      "  IdentityFile \"~/keys/with space\"\n"
                                                                      "  IdentitiesOnly yes\n"
                                                                      "  HostKeyAlias web-key\n"
                                                                      "Include conf.d/*.conf\n"
                                                                      "Host web\n"
                                                                      "  Port 9999\n"
                                                                      "  ProxyJump none\n"));
        // The Include pattern is relative, and a relative pattern in a user's configuration is
        // looked up under ~/.ssh, hence this location.
        writeText(home(QStringLiteral(".ssh/conf.d/jump.conf")),
                  QStringLiteral("Host web\n  ProxyJump alice@bastion:2022\n"));
        // Read after the user's file, so its Port 1 loses for "web" but its User and IdentityFile
        // still count. %d stands for the home directory and %r for the remote user.
        writeText(home(QStringLiteral("system_config")),
                  QStringLiteral("Host *\n  IdentityFile %d/.ssh/id_%r\n  Port 1\n  User bob\n"));
        const SshConfigFiles files{home(QStringLiteral(".ssh/config")),
                                   home(QStringLiteral("system_config"))};

        // The second argument is the login name that %r expands to. It does not stand in for the
        // User setting: the result reports "bob" from the system file, while the key path below
        // ends in id_carol.
        const HostSettings web = readHostSettings(QStringLiteral("web"), QStringLiteral("carol"), files);
        QCOMPARE(web.hostName, QStringLiteral("web.internal"));
        QCOMPARE(web.port, std::optional<int>(2200));
        QCOMPARE(web.user, QStringLiteral("bob"));
        // Identity files accumulate in reading order: the global one, the one of the Host block
        // (quotes removed, space kept), then the system file's.
        QCOMPARE(web.identityFiles,
                 QStringList({home(QStringLiteral("first_key")), home(QStringLiteral("keys/with space")),
                              home(QStringLiteral(".ssh/id_carol"))}));
        QVERIFY(web.identitiesOnly);
        QCOMPARE(web.hostKeyAlias, QStringLiteral("web-key"));
        QCOMPARE(web.proxyJump, QStringLiteral("alice@bastion:2022"));

        // "web.old" falls outside both Host blocks of the user's file and gets what is left: the
        // global IdentityFile and the system file's values, so Port is 1.
        const HostSettings old = readHostSettings(QStringLiteral("web.old"), QStringLiteral("carol"), files);
        // An unset HostName stays empty; the host asked about is not filled in for it.
        QCOMPARE(old.hostName, QString());
        QCOMPARE(old.port, std::optional<int>(1));
        QVERIFY(!old.identitiesOnly);
        QVERIFY(old.hostKeyAlias.isEmpty());

        // Files that do not exist count as empty ones, not as an error. The port is an optional,
        // so "not configured" differs from every number.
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
        // The URI form is understood as well, and the brackets that separate an IPv6 address from
        // its port are not part of the host.
        QCOMPARE(parseProxyJump(QStringLiteral("ssh://[::1]:23"))->host, QStringLiteral("::1"));
        // A comma separates several hops. Such a chain gives no target at all rather than its
        // first hop.
        QVERIFY(!parseProxyJump(QStringLiteral("a,b")));
    }

    // The agent's key logs in; an encrypted default key is never asked for
    // because the agent is tried first.
    void logsInWithAgentKey()
    {
        // Kept outside .ssh and named in no configuration, so the agent is the one way to this
        // key.
        const SshKeyPair key = SshKeyPair::make(home(QStringLiteral("elsewhere/agent_key")));
        // This key is not authorized on the server. If it were tried before the agent's, its
        // passphrase question would show up in the list of questions, which is checked to be
        // empty.
        SshKeyPair::make(home(QStringLiteral(".ssh/id_ed25519")), QStringLiteral("unused-pass"));
        SshAgent agent(home(QStringLiteral("agent.sock")));
        QVERIFY(agent.load({key}));

        SshdServer server({passwordOff()}, {key.publicLine});
        // A machine on which the server cannot start skips the test with the reason instead of
        // failing it. The other tests with a server do the same.
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QVERIFY(fixture.dialogs().asked.isEmpty());
        // The server is another process and its log text may arrive after the client has
        // connected, so the check is repeated until it holds or times out.
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted publickey")));
    }

    // With IdentitiesOnly only the configured key is offered, also when the
    // agent holds it besides others that the server would take as well;
    // OpenSSH's client, with the same agent and configuration, logs in with
    // the same key.
    void identitiesOnlyOffersOnlyTheListedKey_data()
    {
        QTest::addColumn<bool>("agentHoldsListedKey");
        QTest::newRow("the agent holds it and another") << true;
        QTest::newRow("the agent holds another only") << false;
    }
    void identitiesOnlyOffersOnlyTheListedKey()
    {
        QFETCH(bool, agentHoldsListedKey);
        const SshKeyPair other = SshKeyPair::make(home(QStringLiteral("elsewhere/other_agent")));
        const SshKeyPair listed = SshKeyPair::make(home(QStringLiteral("keys/listed")));
        SshAgent agent(home(QStringLiteral("agent.sock")));
        // In the second row the agent lacks the listed key, so the login has to use the key file
        // instead.
        QVERIFY(agent.load(agentHoldsListedKey ? QList{other, listed} : QList{other}));

        // Both keys are authorized, so a stray offer of the other one would be accepted and seen.
        // VERBOSE makes sshd log the fingerprints of keys it is offered in more detail, which the
        // check for the absent fingerprint draws on.
        SshdServer server({passwordOff(), QStringLiteral("LogLevel VERBOSE")},
                          {other.publicLine, listed.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        const QString config = home(QStringLiteral(".ssh/config"));
        writeText(config, QStringLiteral("Host testbox\n    HostName 127.0.0.1\n    Port %1\n"
                                         "    IdentityFile %2\n    IdentitiesOnly yes\n")
                              .arg(server.port())
                              .arg(listed.path));
        Site site = server.site();
        // The alias and ssh's default port stand in for the real address; the connection can
        // succeed only if HostName and Port come from the configuration.
        site.host = QStringLiteral("testbox");
        site.port = 22;
        StoreFixture fixture;
        open(fixture, site, QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QTRY_COMPARE(acceptedKeys(server.output()), QStringList{listed.fingerprint()});
        QVERIFY2(!server.output().contains(other.fingerprint()), qPrintable(server.output()));

        // Without an ssh client the comparison is left out, and the row passes on the checks
        // already made.
        if (!openSshInstalled())
            return;
        // The first login's line has already been waited for, so the text after this offset
        // belongs to the ssh run below.
        const qsizetype before = server.output().size();
        QProcess ssh;
        // BatchMode makes ssh fail rather than wait for an answer. -F leaves out the system-wide
        // configuration, and the known-hosts options keep a new host key from stopping the login.
        // The remote command "true" exits with 0, so the exit code checked below reflects the
        // login.
        ssh.start(QStringLiteral("ssh"),
                  {QStringLiteral("-F"), config, QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                   QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                   QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-l"), server.user(),
                   QStringLiteral("testbox"), QStringLiteral("true")});
        QVERIFY(ssh.waitForFinished(60000));
        QCOMPARE(ssh.exitCode(), 0);
        QTRY_COMPARE(acceptedKeys(server.output().mid(before)), QStringList{listed.fingerprint()});
        QVERIFY(!server.output().contains(other.fingerprint()));
    }

    void logsInWithDefaultIdentityFile()
    {
        // No configuration names this key and no agent runs: it is found by its default name
        // alone.
        const SshKeyPair key = SshKeyPair::make(home(QStringLiteral(".ssh/id_ed25519")));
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
        // An optional without a value means that the user cancels the question, which differs from
        // answering with an empty text.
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
        const SshKeyPair key =
            SshKeyPair::make(home(QStringLiteral(".ssh/id_ed25519")), QStringLiteral("key-pass"));
        // The server takes the key as well as the password, so the cancelled row can go on to the
        // password and still connect.
        SshdServer server({}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), server.password());
        fixture.dialogs().passphrases = {answer};
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        // One question and no second one after cancelling; the path is shown with "~" for HOME.
        QCOMPARE(fixture.dialogs().asked, QStringList{QStringLiteral("keyPassphrase ~/.ssh/id_ed25519")});
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted ") + accepted));
    }

    // Encrypted keys in the formats OpenSSL reads (the old PEM one that
    // ssh-keygen wrote before 7.8, and PKCS#8) get Pelinor's own question,
    // with or without a .pub file beside them: OpenSSL never asks on the
    // terminal or standard input, which here would wait for ever.
    void asksForPassphraseOfOpenSslKeys_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("withPublicFile");
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<QString>("accepted");
        const std::optional<QString> right = QStringLiteral("key-pass");
        QTest::newRow("old PEM") << QStringLiteral("PEM") << true << QList{right}
                                 << QStringLiteral("publickey");
        // Two answers mean two questions: the wrong passphrase leads to the same question again,
        // and the right one then unlocks the key.
        QTest::newRow("old PEM alone, a wrong passphrase first")
            << QStringLiteral("PEM") << false
            << QList<std::optional<QString>>{QStringLiteral("wrong-pass"), right}
            << QStringLiteral("publickey");
        QTest::newRow("PKCS#8") << QStringLiteral("PKCS8") << true << QList{right}
                                << QStringLiteral("publickey");
        QTest::newRow("PKCS#8 alone, cancelled: the password follows")
            << QStringLiteral("PKCS8") << false << QList<std::optional<QString>>{std::nullopt}
            << QStringLiteral("password");
    }
    void asksForPassphraseOfOpenSslKeys()
    {
        QFETCH(QString, format);
        QFETCH(bool, withPublicFile);
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(QString, accepted);
        // RSA because the old PEM format exists for it; Ed25519 keys have none.
        const SshKeyPair key =
            SshKeyPair::make(home(QStringLiteral(".ssh/id_rsa")), QStringLiteral("key-pass"),
                             {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-m"), format});
        // Without the .pub file the public half is inside the encrypted file too, so the
        // passphrase is needed before the key can even be offered. The server is unaffected: it
        // gets the public line kept in memory.
        if (!withPublicFile)
            QVERIFY(QFile::remove(key.path + QStringLiteral(".pub")));
        SshdServer server({}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // Created once the server runs, so the server keeps the real standard input, and before
        // the fixture, so it outlives the connection attempt.
        const IdleInput input;
        StoreFixture fixture;
        open(fixture, server.site(), server.password());
        fixture.dialogs().passphrases.assign(answers.cbegin(), answers.cend());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        // As many identical questions as there are answers, so no answer is left over and none is
        // missing.
        QCOMPARE(fixture.dialogs().asked,
                 QStringList(answers.size(), QStringLiteral("keyPassphrase ~/.ssh/id_rsa")));
        QTRY_VERIFY(server.output().contains(QStringLiteral("Accepted ") + accepted));
    }

    // PAM's keyboard-interactive login takes the stored password.
    void answersKeyboardInteractiveWithPassword()
    {
        // With plain password logins off, the stored password can only get in as the answer to
        // PAM's prompt.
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
        // Only the code is queued. The stored password has to answer the password prompt by
        // itself, which is why a single prompt is counted below.
        fixture.dialogs().loginAnswers = {code};
        QCOMPARE(fixture.connect(), connects);
        QCOMPARE(fixture.dialogs().loginPromptsAsked.size(), 1);
        const LoginPrompt prompt = fixture.dialogs().loginPromptsAsked.constFirst();
        QCOMPARE(prompt.text, QStringLiteral("Verification code: "));
        QCOMPARE(prompt.instruction, QStringLiteral("A code was sent to you."));
        // The server decides whether the typed text is shown. It allows it for this code, and the
        // flag has to reach the dialog unchanged.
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
        QTest::newRow("key and an empty password") << false;
    }
    void completesKeyThenPassword()
    {
        QFETCH(bool, withPassword);
        const SshKeyPair key = SshKeyPair::make(home(QStringLiteral(".ssh/id_ed25519")));
        // sshd wants both methods in this order. Once the key is accepted it names password as
        // what remains, so the refusal expected below lists password alone.
        SshdServer server({QStringLiteral("AuthenticationMethods publickey,password")}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), withPassword ? server.password() : QString());
        QCOMPARE(fixture.connect(), withPassword);
        // The empty password is named as such: no password of the user's was tried.
        if (!withPassword)
            QCOMPARE(fixture.store().status(),
                     QStringLiteral(
                         "127.0.0.1:%1 拒绝了登录：已尝试 ~/.ssh/id_ed25519、空密码（服务器接受：password）")
                         .arg(server.port()));
    }

    // The site names an alias; the configuration gives address, port and key.
    void resolvesHostAlias()
    {
        const SshKeyPair key = SshKeyPair::make(home(QStringLiteral("keys/alias_key")));
        SshdServer server({passwordOff()}, {key.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        // "Host other" does not match and must not lend its Port 1. "Host *" does match but comes
        // last, so its Port 2 and HostName lose to those of testbox. Taking either would lead the
        // connection away from the test server.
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
    // first contact, a changed key on the jump host stops the connection,
    // and one recorded under the jump host's own HostKeyAlias is known.
    void connectsThroughJumpHost_data()
    {
        QTest::addColumn<QString>("jumpRecord"); // what known_hosts holds for the jump host
        QTest::newRow("first contact") << QString();
        QTest::newRow("jump host key changed") << QStringLiteral("changed");
        QTest::newRow("jump host known under its HostKeyAlias") << QStringLiteral("alias");
    }
    void connectsThroughJumpHost()
    {
        QFETCH(QString, jumpRecord);
        const bool jumpKeyChanged = jumpRecord == QLatin1String("changed");
        const bool aliased = jumpRecord == QLatin1String("alias");
        const SshKeyPair key = SshKeyPair::make(home(QStringLiteral("keys/jump_key")));
        // The jump host takes its key only and the target is reached with the site's password, so
        // the two logins can be told apart in the logs.
        SshdServer jump({passwordOff()}, {key.publicLine});
        SshdServer target;
        if (!jump.start())
            QSKIP(qPrintable(jump.skipReason()));
        if (!target.start())
            QSKIP(qPrintable(target.skipReason()));
        // ProxyJump names another alias, which has to be resolved through its own Host block for
        // address, port and key. %3 becomes a whole extra line or nothing.
        writeText(home(QStringLiteral(".ssh/config")),
                  QStringLiteral("Host target\n    HostName 127.0.0.1\n    Port %1\n    ProxyJump jumpbox\n"
                                 "Host jumpbox\n    HostName 127.0.0.1\n    Port %2\n"
                                 "    IdentityFile ~/keys/jump_key\n%3")
                      .arg(target.port())
                      .arg(jump.port())
                      .arg(aliased ? QStringLiteral("    HostKeyAlias bastion-key\n") : QString()));
        Site site = target.site();
        site.host = QStringLiteral("target");
        site.port = 22;
        // The test expects host-key questions and a refusal, so the site must not waive these
        // checks.
        site.allowInsecure = false;
        StoreFixture fixture;
        if (jumpKeyChanged) {
            // Records a different key for the jump host, so the one it presents contradicts
            // known_hosts.
            writeText(fixture.knownHostsPath(), jump.foreignKnownHostsLine() + u'\n');
        } else if (aliased) {
            // section(u' ', 1) drops the first field, the host name, and keeps the rest: "host
            // ssh-ed25519 AAAA" becomes "bastion-key ssh-ed25519 AAAA". The genuine key is thus
            // found only by a lookup under the alias.
            writeText(fixture.knownHostsPath(),
                      QStringLiteral("bastion-key ") + jump.knownHostsLine().section(u' ', 1) + u'\n');
            fixture.dialogs().hostKeyAnswers = {true};
        } else {
            // One yes per unknown host, the jump host's first. With the alias recorded, the single
            // answer above is for the target.
            fixture.dialogs().hostKeyAnswers = {true, true};
        }
        open(fixture, site, target.password());
        QCOMPARE(fixture.connect(), !jumpKeyChanged);
        if (jumpKeyChanged) {
            // A changed key is not put to the user for a decision: the connection ends without a
            // question, and the target sees no login.
            QVERIFY(fixture.dialogs().asked.isEmpty());
            QVERIFY2(fixture.store().status().contains(
                         QStringLiteral("主机 127.0.0.1:%1 的密钥与记录不符").arg(jump.port())),
                     qPrintable(fixture.store().status()));
            QVERIFY(!target.output().contains(QStringLiteral("Accepted")));
            return;
        }
        QCOMPARE(fixture.dialogs().hostKeysAsked.size(), aliased ? 1 : 2);
        // With the alias the target's question is the only one, so the first entry is the jump
        // host's only in the other case.
        if (!aliased)
            QCOMPARE(fixture.dialogs().hostKeysAsked.at(0).port, qint64(jump.port()));
        QCOMPARE(fixture.dialogs().hostKeysAsked.last().port, qint64(target.port()));
        QTRY_VERIFY(jump.output().contains(QStringLiteral("Accepted publickey")));
        QTRY_VERIFY(target.output().contains(QStringLiteral("Accepted password")));
        QCOMPARE(fixture.store().remotePath(), target.remoteFolder());

        // The log names each host's key verdict and login, the jump host first.
        const QString jumpEnd = QStringLiteral("127.0.0.1:%1").arg(jump.port());
        const QString targetEnd = QStringLiteral("127.0.0.1:%1").arg(target.port());
        // Keeps the host-key and login-method lines and drops the rest of the log. Two hosts with
        // two lines each make four.
        const QStringList notes =
            fixture.store().log().lines().filter(QRegularExpression(QStringLiteral("主机密钥：|登录方式：")));
        QCOMPARE(notes.size(), 4);
        // The blank after the fingerprint is part of the expected text, so the fingerprint must
        // end there and cannot be the start of a longer one.
        QVERIFY2(notes.at(0).contains(
                     QStringLiteral("主机密钥：%1 的 ED25519 密钥 %2 ").arg(jumpEnd, jump.fingerprint())),
                 qPrintable(notes.at(0)));
        QVERIFY2(notes.at(1).endsWith(
                     QStringLiteral("登录方式：密钥文件 ~/keys/jump_key（%1@%2）").arg(jump.user(), jumpEnd)),
                 qPrintable(notes.at(1)));
        QVERIFY2(notes.at(2).contains(
                     QStringLiteral("主机密钥：%1 的 ED25519 密钥 %2 ").arg(targetEnd, target.fingerprint())),
                 qPrintable(notes.at(2)));
        QVERIFY2(
            notes.at(3).endsWith(QStringLiteral("登录方式：密码（%1@%2）").arg(target.user(), targetEnd)),
            qPrintable(notes.at(3)));
    }

    // A jump host that takes passwords only: its own password is asked for
    // with the login-prompt question, and the site's stored password (the
    // target's, here another account's) never reaches it.
    void asksForJumpHostPassword_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("cancelled") << false;
    }
    void asksForJumpHostPassword()
    {
        QFETCH(bool, answered);
        // No key exists in this HOME, which leaves the password as the way into the jump host.
        SshdServer jump;
        ScriptedSftpServer target;
        if (!jump.start())
            QSKIP(qPrintable(jump.skipReason()));
        if (!target.start())
            QSKIP(qPrintable(target.skipReason()));
        // The jump host's block sets a User of its own, and the prompt checked below has to name
        // that user rather than the site's.
        writeText(home(QStringLiteral(".ssh/config")),
                  QStringLiteral("Host target\n    HostName 127.0.0.1\n    Port %1\n    ProxyJump jumpbox\n"
                                 "Host jumpbox\n    HostName 127.0.0.1\n    Port %2\n    User %3\n")
                      .arg(target.port())
                      .arg(jump.port())
                      .arg(jump.user()));
        Site site = target.site();
        site.host = QStringLiteral("target");
        site.port = 22;
        StoreFixture fixture;
        open(fixture, site, target.password());
        fixture.dialogs().loginAnswers = {answered ? std::optional(jump.password()) : std::nullopt};
        QCOMPARE(fixture.connect(), answered);

        // The only question is the jump host's. The target's password is already stored, so it
        // raises none.
        QCOMPARE(fixture.dialogs().loginPromptsAsked.size(), 1);
        const LoginPrompt prompt = fixture.dialogs().loginPromptsAsked.constFirst();
        QCOMPARE(prompt.endpoint, QStringLiteral("127.0.0.1:%1").arg(jump.port()));
        QCOMPARE(prompt.text, QStringLiteral("%1 的密码：").arg(jump.user()));
        QVERIFY(!prompt.echo);
        // Had the site's password been tried here before asking, sshd would have logged a failed
        // attempt. This holds for both rows.
        QVERIFY2(!jump.output().contains(QStringLiteral("Failed password")), qPrintable(jump.output()));
        if (answered) {
            QTRY_VERIFY(jump.output().contains(QStringLiteral("Accepted password")));
            QCOMPARE(fixture.store().remotePath(), target.remoteFolder());
        } else {
            // No password reached the jump host: it refused none.
            QVERIFY2(fixture.store().status().contains(
                         QStringLiteral(
                             "127.0.0.1:%1 的登录没有完成：没有输入密码（服务器接受：publickey,password）")
                             .arg(jump.port())),
                     qPrintable(fixture.store().status()));
        }
    }

    // An empty stored password is a password like any other: sent as it
    // is where the server takes passwords.
    void sendsEmptyPassword()
    {
        ScriptedSftpServer server({QStringLiteral("--password"), QString()});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        open(fixture, server.site(), QString());
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        // An empty password counts as stored, so it leads to no question for one.
        QVERIFY(fixture.dialogs().asked.isEmpty());
    }

    // Every method fails: the message lists them, with no secret in it.
    void reportsWhatWasTried()
    {
        const SshKeyPair agentKey = SshKeyPair::make(home(QStringLiteral("elsewhere/agent_key")));
        SshKeyPair::make(home(QStringLiteral(".ssh/id_ed25519")));
        const SshKeyPair encrypted =
            SshKeyPair::make(home(QStringLiteral(".ssh/id_ecdsa")), QStringLiteral("secret-pass"));
        SshAgent agent(home(QStringLiteral("agent.sock")));
        QVERIFY(agent.load({agentKey}));

        // Only the encrypted key is authorized, and its passphrase is wrong.
        SshdServer server({}, {encrypted.publicLine});
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        StoreFixture fixture;
        // Built from the right password, so it is certain to differ from it.
        const QString password = server.password() + QStringLiteral("-wrong");
        open(fixture, server.site(), password);
        // The wrong passphrase brings the question back and the second answer cancels it, which
        // makes the two questions counted at the end.
        fixture.dialogs().passphrases = {QStringLiteral("wrong-pass"), std::nullopt};
        QVERIFY(!fixture.connect());
        const QString message = fixture.store().status();
        // The methods are listed in the order they were tried: agent, default key files, password.
        // The agent's keys are given as a number, and the key that could not be unlocked is listed
        // as well.
        QCOMPARE(message,
                 QStringLiteral("127.0.0.1:%1 拒绝了登录：已尝试 ssh-agent 中的 1 个密钥、~/.ssh/id_ed25519、"
                                "~/.ssh/id_ecdsa、密码（服务器接受：publickey,password）")
                     .arg(server.port()));
        // Covers what was sent, what was typed and the key's real passphrase.
        for (const QString& secret : {password, QStringLiteral("wrong-pass"), QStringLiteral("secret-pass")})
            QVERIFY(!message.contains(secret));
        QCOMPARE(fixture.dialogs().asked.size(), 2);
    }
};

// Generates a main() with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSftpLogin)
#include "tst_sftp_login.moc"
