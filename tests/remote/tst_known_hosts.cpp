// Host keys decided the way OpenSSH decides. Each row's known_hosts file is
// put to Pelinor (offline and by connecting) and, where OpenSSH's client is
// installed, to OpenSSH itself against the same sshd, so the two cannot
// drift apart; so are an unreadable /etc/ssh/ssh_known_hosts and a
// HostKeyAlias. Then the first-trust write: hashing, line ends, full disks,
// a file that cannot be written.
#include "OpenSshClient.h"
#include "PrivateMounts.h"
#include "SshdServer.h"
#include "StoreFixture.h"
#include "TestFiles.h"
#include "model/LocalFileError.h"
#include "remote/ssh/KnownHosts.h"
#include "remote/ssh/KnownHostsWriter.h"
#include "remote/ssh/SshTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Lets verdicts stand in QTest columns and be fetched from them.
Q_DECLARE_METATYPE(HostKeyVerdict)

namespace {

// The user id that Linux systems commonly give to nobody: an account without rights to root's
// private files.
constexpr uid_t nobody = 65534;

// Splits "type base64" at the space. A missing field comes out empty, because value() does not
// fail on an index past the end.
PublicKeyText keyText(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    return {fields.value(0), fields.value(1)};
}

// Names verdicts for failure messages; openSshWouldSay also uses three of these words as the
// decision expected from OpenSSH.
const char* verdictName(HostKeyVerdict verdict)
{
    switch (verdict) {
    case HostKeyVerdict::Known:
        return "known";
    case HostKeyVerdict::Unknown:
        return "unknown";
    case HostKeyVerdict::Changed:
        return "changed";
    case HostKeyVerdict::Revoked:
        return "revoked";
    case HostKeyVerdict::Unreadable:
        return "unreadable";
    }
    return "?";
}

// Maps a verdict to the word openSshHostKeyDecision must return. Unknown and Unreadable both
// become "refused", so the comparison with OpenSSH cannot tell them apart; the checks on Pelinor's
// own verdict do.
QString openSshWouldSay(HostKeyVerdict verdict)
{
    switch (verdict) {
    case HostKeyVerdict::Known:
    case HostKeyVerdict::Changed:
    case HostKeyVerdict::Revoked:
        return QString::fromLatin1(verdictName(verdict));
    case HostKeyVerdict::Unknown:
    case HostKeyVerdict::Unreadable:
        break;
    }
    return QStringLiteral("refused");
}

// Runs the enclosed code with the file rights of an account that cannot
// read root's private files; root can read anything.
class AsNobody {
public:
    // Changes just the effective user id. The real id stays root, which is what allows the way
    // back. When the program does not run as root, or the change fails, the guard turns inactive
    // and its destructor does nothing.
    explicit AsNobody(bool active) : m_active(active && ::geteuid() == 0)
    {
        if (m_active && ::seteuid(nobody) != 0)
            m_active = false;
    }
    ~AsNobody()
    {
        // Going on without root's rights would make later tests fail for unrelated reasons, so the
        // whole run stops.
        if (m_active && ::seteuid(0) != 0)
            qFatal("cannot return to root");
    }
    // A copy would return to root at its own end, while the first guard is still meant to hold.
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool m_active;
};

} // namespace

// Each test lays out its own known_hosts in a temporary folder, with expand filling in the real
// keys and port. It then asks checkHostKey for a verdict without a connection, connectVerdict for
// one by logging in, and openSshHostKeyDecision for the client's. The keys and the sshd are made
// once in initTestCase and shared; m_asked is the state that changes between connections.
class TestKnownHosts : public QObject {
    Q_OBJECT

private:
    // Holds the generated key files. No file named "absent" is made in it, so that path serves
    // wherever a file has to be missing.
    QTemporaryDir m_keys;
    // Without a running sshd, tests either check offline only or skip; serverUp tells which.
    std::unique_ptr<SshdServer> m_server;
    QByteArray m_ed25519; // the server's keys, "type base64"
    QByteArray m_ecdsa;
    QByteArray m_otherEd25519; // keys the server does not have
    QByteArray m_otherEcdsa;
    QByteArray m_dss;
    // Questions asked during the latest connection: connectVerdict sets it to zero and the
    // policy's question counts it up.
    int m_asked = 0;

    bool serverUp() const { return m_server && m_server->isRunning(); }

    // A policy that reads only path (plus the given system file) and trusts
    // nothing new.
    HostKeyPolicy policy(const QString& path, const QString& system = QString())
    {
        HostKeyPolicy policy;
        policy.knownHostsPath = path;
        // Every path is set, because a default would let the known_hosts and ssh_config of the
        // machine running the tests decide the outcome.
        policy.systemKnownHostsPath = system.isEmpty() ? m_keys.filePath(QStringLiteral("absent")) : system;
        policy.userConfigPath = m_keys.filePath(QStringLiteral("absent"));
        policy.systemConfigPath = m_keys.filePath(QStringLiteral("absent"));
        // The answer is no, so an unknown key ends the connection; the count shows that the user
        // was asked at all.
        policy.question = [this](const HostKeyInfo&) {
            ++m_asked;
            return false;
        };
        return policy;
    }

    // Pelinor's verdict by connecting: known when it logs in, unknown when
    // it asks, otherwise the reason it stopped.
    HostKeyVerdict connectVerdict(const QString& host, const HostKeyPolicy& hostKeys, QString& error,
                                  const QString& sshConfig = QString())
    {
        ConnectOptions options;
        // The connection reads ssh_config by a list of its own, apart from the policy's two config
        // paths, so it is pointed away from the machine's files as well.
        options.configFiles = {sshConfig.isEmpty() ? m_keys.filePath(QStringLiteral("absent")) : sshConfig,
                               m_keys.filePath(QStringLiteral("absent"))};
        options.host = host;
        options.port = m_server->port();
        options.username = m_server->user();
        options.password = m_server->password();
        options.hostKeys = hostKeys;
        // Starts at zero for each connection, so callers can check the count right after this
        // returns.
        m_asked = 0;
        SshTransport transport;
        try {
            transport.open(options);
            // A policy whose question answers yes ends here too, so tests of first trust also
            // check m_asked.
            return HostKeyVerdict::Known;
        } catch (const HostKeyRefused& refused) {
            error = refused.message();
            // A key reported as unknown must have led to exactly one question; if not, the error
            // text says so.
            if (refused.verdict() == HostKeyVerdict::Unknown && m_asked != 1)
                error += QStringLiteral(" (unknown without a question)");
            return refused.verdict();
        } catch (const APIFailure& failure) {
            error = failure.message();
            return HostKeyVerdict::Unknown;
        }
    }

    QByteArray expand(QString text) const
    {
        const QString name = QStringLiteral("[127.0.0.1]:%1").arg(m_server ? m_server->port() : 2222);
        text.replace(QStringLiteral("$H"), name);
        text.replace(QStringLiteral("$P"), QString::number(m_server ? m_server->port() : 2222));
        text.replace(QStringLiteral("$K"), QString::fromLatin1(m_ed25519));
        text.replace(QStringLiteral("$E"), QString::fromLatin1(m_ecdsa));
        // $T is the same key as $O, but with a tab between type and base64.
        text.replace(QStringLiteral("$T"),
                     QString::fromLatin1(m_otherEd25519).replace(QLatin1Char(' '), QLatin1Char('\t')));
        text.replace(QStringLiteral("$O"), QString::fromLatin1(m_otherEd25519));
        text.replace(QStringLiteral("$X"), QString::fromLatin1(m_otherEcdsa));
        text.replace(QStringLiteral("$D"), QString::fromLatin1(m_dss));
        return text.toUtf8();
    }

    // Lays out the row's known_hosts at path: a plain file, a symbolic link
    // to one, a folder, or a file only root may read.
    void prepare(const QString& path, const QByteArray& content, const QString& shape, bool hashed)
    {
        // A folder has no bytes, so the row's content is not used.
        if (shape == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
            return;
        }
        const QString target = shape == QLatin1String("symlink") ? path + QStringLiteral(".target") : path;
        writeFile(target, content);
        // The names are hashed in the real file before any link to it exists. The prefix check
        // proves that hashing took place; otherwise a hashed row would test plain names.
        if (hashed) {
            QVERIFY(hashKnownHostsNames(target));
            QVERIFY(fileBytes(target).startsWith("|1|"));
        }
        // The link holds just the file name, which resolves because link and target share a
        // folder.
        if (shape == QLatin1String("symlink"))
            QVERIFY(QFile::link(QFileInfo(target).fileName(), path));
        // Mode 0600 shuts out nobody when root owns the file. Without root the file belongs to the
        // tester, and the test itself takes away the remaining rights.
        if (shape == QLatin1String("unreadable"))
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keys.isValid());
        // This key pair is also handed to sshd below as its second host key, so it has to exist
        // before the server starts.
        m_ecdsa = makeSshKeyPair(m_keys.filePath(QStringLiteral("host_ecdsa")), QStringLiteral("ecdsa"));
        m_otherEd25519 =
            makeSshKeyPair(m_keys.filePath(QStringLiteral("other_ed25519")), QStringLiteral("ed25519"));
        m_otherEcdsa =
            makeSshKeyPair(m_keys.filePath(QStringLiteral("other_ecdsa")), QStringLiteral("ecdsa"));
        m_dss = makeSshKeyPair(m_keys.filePath(QStringLiteral("other_dsa")), QStringLiteral("dsa"));
        QVERIFY(!m_ecdsa.isEmpty() && !m_otherEd25519.isEmpty() && !m_otherEcdsa.isEmpty());
        // The row with a real ssh-dss line needs a genuine key of that type.
        QVERIFY(m_dss.startsWith("ssh-dss "));

        // Two host keys, so that the order of offered algorithms decides
        // which one the server shows; also on ::1 where the machine has it.
        m_server = std::make_unique<SshdServer>(
            QStringList{QStringLiteral("HostKey ") + m_keys.filePath(QStringLiteral("host_ecdsa")),
                        QStringLiteral("ListenAddress ::1")});
        if (m_server->start()) {
            // Dropping the first field, the host name, leaves "type base64", the form the other
            // key members have.
            m_ed25519 = m_server->knownHostsLine().section(QLatin1Char(' '), 1).toLatin1();
            // sshd reports the first of its two addresses as soon as it listens there.
            QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(QStringLiteral("127.0.0.1"), m_server->port()),
                                     30000);
        } else {
            qWarning("no sshd: rows are checked offline only (%s)", qPrintable(m_server->skipReason()));
            // The offline checks still need a key to present, so one is made in place of the
            // server's.
            m_ed25519 =
                makeSshKeyPair(m_keys.filePath(QStringLiteral("host_ed25519")), QStringLiteral("ed25519"));
        }
    }

    // Stops sshd while the folder with its host key still exists.
    void cleanupTestCase() { m_server.reset(); }

    // Each row is one known_hosts file, the key type the server should present and the verdict
    // that all parties must reach. The shape column says what lies at the path: empty for a plain
    // file, otherwise a word that prepare or the test itself knows.
    void verdictMatchesOpenSsh_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("serverPort"); // false: port 22, checked offline only
        QTest::addColumn<QString>("presents");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("hashed");
        QTest::addColumn<HostKeyVerdict>("expected");

        const QString ip = QStringLiteral("127.0.0.1");
        const QString ed = QStringLiteral("ed25519");
        const QString none;
        using V = HostKeyVerdict;
        // Fixes the column order in one place. A row checks against the live server unless its
        // last argument says otherwise.
        auto row = [&](const char* name, const char* content, const QString& host, const QString& presents,
                       const QString& shape, bool hashed, V expected, bool serverPort = true) {
            QTest::newRow(name) << QString::fromLatin1(content) << host << serverPort << presents << shape
                                << hashed << expected;
        };

        // The cases where libssh's reader let a wrong answer through.
        row("right key, plus @revoked * for it", "$H $K\n@revoked * $K\n", ip, ed, none, false, V::Revoked);
        // A revocation has to count without any ordinary entry for the host beside it.
        row("only @revoked [host]:port", "@revoked $H $K\n", ip, ed, none, false, V::Revoked);
        row("fields split by tabs", "$H\t$T\n", ip, ed, none, false, V::Changed);
        // The carriage return must not cost the line its effect: if it were dropped, the host
        // would look unknown instead of changed.
        row("CRLF line end", "# kept on Windows\r\n$H $O\r\n", ip, ed, none, false, V::Changed);
        // The content is empty because the test writes these bytes itself: a first line with a
        // 9000-byte comment, past 8192, and then another key for the host.
        row("a line over 8 KiB first", "", ip, ed, QStringLiteral("long"), false, V::Changed);
        // The broken line is skipped by itself; the good line for the same host still makes the
        // verdict Changed.
        row("one more line with a corrupt key", "$H $O\n$H ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA!broken\n", ip,
            ed, none, false, V::Changed);
        row("one more line of an unknown type", "$H ssh-unknown AAAAC3NzaC1lZDI1NTE5\n$H $O\n", ip, ed, none,
            false, V::Changed);
        row("one more line cut short", "$H ssh-ed25519\n$H\n$H $O\n", ip, ed, none, false, V::Changed);
        // Both the port form and the bare name are excluded, since either could match the star.
        // The row further down that excludes just the port form comes out as Known through the
        // bare name.
        row("host excluded from a wildcard", "*,!$H,!127.0.0.1 $K\n", ip, ed, none, false, V::Unknown);
        row("port 22, host excluded from a wildcard", "*,!server.example $K\n",
            QStringLiteral("server.example"), ed, none, false, V::Unknown, false);
        row("unreadable file", "$H $K\n", ip, ed, QStringLiteral("unreadable"), false, V::Unreadable);

        // Names and patterns.
        row("hashed, right key", "other.example $O\n$H $K\n", ip, ed, none, true, V::Known);
        row("hashed, other key", "$H $O\n", ip, ed, none, true, V::Changed);
        row("comma list", "other.example,$H,10.0.0.1 $K\n", ip, ed, none, false, V::Known);
        row("wildcards * and ?", "[127.0.0.?]:$P $K\n[127.*]:$P $K\n", ip, ed, none, false, V::Known);
        row("wildcard with another key", "* $O\n", ip, ed, none, false, V::Changed);
        // A negated pattern that does not match the host takes nothing away from the other
        // patterns in the list.
        row("negation of another host", "!other.example,$H $K\n", ip, ed, none, false, V::Known);
        // A host not on record with its port is looked up by its bare name.
        row("bare name, right key", "127.0.0.1 $K\n", ip, ed, none, false, V::Known);
        row("wildcard excluding only the port form", "*,!$H $K\n", ip, ed, none, false, V::Known);
        // The bare name may confirm or revoke a key for another port, but a different key there
        // does not count as changed: another port may belong to another server.
        row("bare name, other key", "127.0.0.1 $O\n", ip, ed, none, false, V::Unknown);
        row("bare name, revoked", "127.0.0.1 $K\n@revoked 127.0.0.1 $K\n", ip, ed, none, false, V::Revoked);
        // The port form has an entry, so the right key under the bare name is not consulted and
        // cannot rescue the verdict.
        row("port form decides before the bare name", "$H $O\n127.0.0.1 $K\n", ip, ed, none, false,
            V::Changed);
        row("[::1]:port", "[::1]:$P $K\n", QStringLiteral("::1"), ed, none, false, V::Known);
        row("upper-case name in the file", "[LocalHost]:$P $K\n", QStringLiteral("localhost"), ed, none,
            false, V::Known);
        // The name asked for is put in lower case before matching. If it were not, the entry would
        // be missed and the verdict would be Unknown.
        row("upper-case name asked", "[localhost]:$P $O\n", QStringLiteral("LOCALHOST"), ed, none, false,
            V::Changed);
        row("comments, blanks, indent, trailing comment", "# c\n\n   \t$H $K a comment\n", ip, ed, none,
            false, V::Known);
        row("nothing for this host", "other.example $K\n", ip, ed, none, false, V::Unknown);
        row("empty file", "", ip, ed, none, false, V::Unknown);
        // The whole line is dropped. Reading it as an ordinary entry would turn a misspelt
        // revocation into trust.
        row("malformed marker skipped", "@revokd $H $K\n", ip, ed, none, false, V::Unknown);
        // Such a line vouches for keys that sign host certificates, so it says nothing about a
        // plain host key, even an equal one.
        row("@cert-authority only", "@cert-authority $H $K\n", ip, ed, none, false, V::Unknown);

        // Several key types for one host: the recorded type is asked for.
        row("only the second type recorded", "$H $E\n", ip, QStringLiteral("ecdsa"), none, false, V::Known);
        row("both types recorded", "$H $E\n$H $K\n", ip, ed, none, false, V::Known);
        // The recorded type makes the client ask for ecdsa, so the server shows its ecdsa key,
        // which differs from the recorded one.
        row("another key of the second type", "$H $X\n", ip, QStringLiteral("ecdsa"), none, false,
            V::Changed);
        // The server has no key of the recorded type and shows ed25519; a host on record with
        // other keys only is Changed, not Unknown.
        row("a real ssh-dss line", "$H $D\n", ip, ed, none, false, V::Changed);

        // The file itself.
        row("symbolic link to the file", "$H $K\n", ip, ed, QStringLiteral("symlink"), false, V::Known);
        row("a folder in its place", "", ip, ed, QStringLiteral("folder"), false, V::Unreadable);

        // Port 22 (no test server there): the bare name.
        row("port 22, bare name", "server.example $K\n", QStringLiteral("server.example"), ed, none, false,
            V::Known, false);
        // For port 22 the name is looked up without brackets or port, so an entry written with
        // them does not match.
        row("port 22, [name]:22 is not used", "[server.example]:22 $K\n", QStringLiteral("server.example"),
            ed, none, false, V::Unknown, false);
    }

    // Takes a row through up to three checks: checkHostKey without a network, a real login, and
    // OpenSSH's client. Each later check needs more from the machine, so the test returns early
    // where something is absent, after the checks before it have passed.
    void verdictMatchesOpenSsh()
    {
        QFETCH(QString, content);
        QFETCH(QString, host);
        QFETCH(bool, serverPort);
        QFETCH(QString, presents);
        QFETCH(QString, shape);
        QFETCH(bool, hashed);
        QFETCH(HostKeyVerdict, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known_hosts"));
        QByteArray bytes = expand(content);
        if (shape == QLatin1String("long"))
            bytes = "other.example " + m_otherEd25519 + ' ' + QByteArray(9000, 'x') + '\n' +
                    expand(QStringLiteral("$H $O\n"));
        prepare(path, bytes, shape, hashed);
        const bool unreadable = shape == QLatin1String("unreadable");
        // AsNobody cannot change accounts without root, so the file loses all its rights, the
        // owner's included.
        if (unreadable && ::geteuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);

        const qint64 port = serverPort ? (m_server ? m_server->port() : 2222) : 22;
        // The offline check has no negotiation, so the row says which of the server's two keys
        // would be shown.
        const QByteArray shown = presents == QLatin1String("ecdsa") ? m_ecdsa : m_ed25519;
        HostKeyCheck offline;
        {
            // The block ends the guard right after the check, so that the comparison and the
            // removal of the folder run with the usual rights again.
            const AsNobody guard(unreadable);
            offline = checkHostKey(keyText(shown), host, port, policy(path));
        }
        QVERIFY2(offline.verdict == expected,
                 qPrintable(QStringLiteral("Pelinor says %1: %2")
                                .arg(QString::fromLatin1(verdictName(offline.verdict)), offline.message)));

        if (!serverPort || !serverUp())
            return;
        if (host == QLatin1String("::1") && !acceptsConnections(QStringLiteral("::1"), m_server->port()))
            QSKIP("sshd cannot listen on ::1 here");

        QString error;
        HostKeyVerdict connected;
        {
            // The connection reads known_hosts again by itself, so it needs the same reduced
            // rights as the offline check.
            const AsNobody guard(unreadable);
            connected = connectVerdict(host, policy(path), error);
        }
        QVERIFY2(connected == expected,
                 qPrintable(QStringLiteral("connecting, Pelinor says %1: %2")
                                .arg(QString::fromLatin1(verdictName(connected)), error)));

        if (!openSshInstalled())
            return;
        // OpenSSH runs in a process of its own, so the account it should use is passed along
        // instead of relying on the guard.
        const QString decision =
            openSshHostKeyDecision(path, host, m_server->port(), m_server->user(), unreadable ? nobody : 0);
        QCOMPARE(decision, openSshWouldSay(expected));
    }

    // The system's file counts as OpenSSH counts it: read after the user's,
    // never written.
    void systemFileIsReadToo_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("system");
        QTest::addColumn<HostKeyVerdict>("expected");
        // An empty user text means that the user's file is not created at all.
        QTest::newRow("known there only") << QString() << QStringLiteral("$H $K\n") << HostKeyVerdict::Known;
        QTest::newRow("revoked there")
            << QStringLiteral("$H $K\n") << QStringLiteral("@revoked * $K\n") << HostKeyVerdict::Revoked;
        // One matching key in either file is enough: the different key in the user's file does not
        // turn the verdict into Changed.
        QTest::newRow("other key in one, right in the other")
            << QStringLiteral("$H $O\n") << QStringLiteral("$H $K\n") << HostKeyVerdict::Known;
        QTest::newRow("other key there") << QString() << QStringLiteral("$H $O\n") << HostKeyVerdict::Changed;
        // The word in angle brackets is a mark for the test, not file content. A folder at the
        // user's own path gives Unreadable, but here the user's file decides.
        QTest::newRow("a folder in its place: absent")
            << QStringLiteral("$H $K\n") << QStringLiteral("<folder>") << HostKeyVerdict::Known;
    }

    void systemFileIsReadToo()
    {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QFETCH(HostKeyVerdict, expected);
        QTemporaryDir dir;
        const QString userPath = dir.filePath(QStringLiteral("known_hosts"));
        const QString systemPath = dir.filePath(QStringLiteral("ssh_known_hosts"));
        if (!user.isEmpty())
            writeFile(userPath, expand(user));
        if (system == QLatin1String("<folder>"))
            QVERIFY(QDir().mkpath(systemPath));
        else
            writeFile(systemPath, expand(system));
        // Taken before the check so that the last comparison can show the system file was left
        // alone.
        const QByteArray before = fileBytes(systemPath);

        const qint64 port = m_server && m_server->port() ? m_server->port() : 2222;
        const HostKeyCheck check =
            checkHostKey(keyText(m_ed25519), QStringLiteral("127.0.0.1"), port, policy(userPath, systemPath));
        QVERIFY2(check.verdict == expected, verdictName(check.verdict));
        QCOMPARE(fileBytes(systemPath), before);
    }

    // An /etc/ssh/ssh_known_hosts that cannot be read counts as absent, as
    // OpenSSH counts it: the user's own file decides. In a mount namespace
    // of the test's own, a folder of its own stands in for /etc/ssh; the
    // file there records another key, which would count if it were read.
    void unreadableSystemFileCountsAsAbsent_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("user");
        QTest::addColumn<HostKeyVerdict>("expected");
        QTest::newRow("no permission, known in the user's file")
            << QStringLiteral("unreadable") << QStringLiteral("$H $K\n") << HostKeyVerdict::Known;
        // The system file holds another key for this host. Had it been read, the verdict would be
        // Changed, so Unknown shows that it was passed over.
        QTest::newRow("no permission, nothing in the user's file")
            << QStringLiteral("unreadable") << QString() << HostKeyVerdict::Unknown;
        QTest::newRow("a folder in its place, known in the user's file")
            << QStringLiteral("folder") << QStringLiteral("$H $K\n") << HostKeyVerdict::Known;
    }

    void unreadableSystemFileCountsAsAbsent()
    {
        QFETCH(QString, shape);
        QFETCH(QString, user);
        QFETCH(HostKeyVerdict, expected);
        if (!serverUp())
            QSKIP(qPrintable(m_server->skipReason()));
        // The mounts replace /etc/ssh for this test, so the machine's own folder stays as it is.
        PrivateMounts mounts;
        if (!mounts.isReady())
            QSKIP(qPrintable(mounts.skipReason()));

        // Both folders open to the account that cannot read the system file.
        QTemporaryDir etc;
        QTemporaryDir dir;
        // QTemporaryDir makes folders open to their owner alone. Without the wider mode nobody
        // could not even enter them, and the user's file would be out of reach too.
        for (const QTemporaryDir* folder : {&etc, &dir})
            QVERIFY(::chmod(QFile::encodeName(folder->path()).constData(), 0755) == 0);
        const QString systemPath = etc.filePath(QStringLiteral("ssh_known_hosts"));
        const bool unreadable = shape == QLatin1String("unreadable");
        if (unreadable) {
            writeFile(systemPath, expand(QStringLiteral("$H $O\n")));
            QVERIFY(::chmod(QFile::encodeName(systemPath).constData(), 0600) == 0);
        } else {
            QVERIFY(QDir().mkpath(systemPath));
        }
        QVERIFY(mounts.bind(etc.path(), QStringLiteral("/etc/ssh")));
        const QString userPath = dir.filePath(QStringLiteral("known_hosts"));
        writeFile(userPath, expand(user));
        // Set explicitly, because the process umask may have left the file closed to other
        // accounts; in this test the system file alone is meant to be unreadable.
        QVERIFY(::chmod(QFile::encodeName(userPath).constData(), 0644) == 0);

        const QString ip = QStringLiteral("127.0.0.1");
        // Uses the path a fresh policy carries by default, so the check goes through the place
        // where the folder is now mounted.
        const HostKeyPolicy defaults = policy(userPath, HostKeyPolicy().systemKnownHostsPath);
        QString error;
        HostKeyCheck offline;
        HostKeyVerdict connected;
        {
            // One guard covers both checks, as each of them opens the two files anew.
            const AsNobody guard(unreadable);
            offline = checkHostKey(keyText(m_ed25519), ip, m_server->port(), defaults);
            connected = connectVerdict(ip, defaults, error);
        }
        QVERIFY2(offline.verdict == expected, qPrintable(offline.message));
        QVERIFY2(connected == expected, qPrintable(error));
        // OpenSSH is given the same system file path, so that both clients decide from the same
        // two files.
        if (openSshInstalled())
            QCOMPARE(openSshHostKeyDecision(
                         userPath, ip, m_server->port(), m_server->user(), unreadable ? nobody : 0,
                         {QStringLiteral("GlobalKnownHostsFile=") + defaults.systemKnownHostsPath}),
                     openSshWouldSay(expected));
    }

    // HostKeyAlias in ssh_config names the entry looked up (as it is, with
    // no port, whatever the case it is written in) instead of [host]:port.
    void hostKeyAliasNamesTheEntry_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<bool>("hashed");
        QTest::addColumn<HostKeyVerdict>("expected");
        const QString alias = QStringLiteral("build-box");
        QTest::newRow("alias on record")
            << QStringLiteral("build-box $K\n") << alias << false << HostKeyVerdict::Known;
        QTest::newRow("alias written in capitals")
            << QStringLiteral("build-box $K\n") << QStringLiteral("Build-Box") << false
            << HostKeyVerdict::Known;
        QTest::newRow("alias hashed")
            << QStringLiteral("build-box $K\n") << alias << true << HostKeyVerdict::Known;
        // The alias replaces the real name and is not merely tried first, so the right key under
        // $H does not help.
        QTest::newRow("alias with another key, the real name with the right one")
            << QStringLiteral("build-box $O\n$H $K\n") << alias << false << HostKeyVerdict::Changed;
        QTest::newRow("the real name only")
            << QStringLiteral("$H $K\n") << alias << false << HostKeyVerdict::Unknown;
        // An alias is looked up without a port even though the server listens on another port than
        // 22, so the bracketed form does not match.
        QTest::newRow("the alias with the port")
            << QStringLiteral("[build-box]:$P $K\n") << alias << false << HostKeyVerdict::Unknown;
    }

    void hostKeyAliasNamesTheEntry()
    {
        QFETCH(QString, content);
        QFETCH(QString, alias);
        QFETCH(bool, hashed);
        QFETCH(HostKeyVerdict, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known_hosts"));
        prepare(path, expand(content), QString(), hashed);
        const QString ip = QStringLiteral("127.0.0.1");
        const qint64 port = m_server && m_server->port() ? m_server->port() : 2222;
        HostKeyPolicy aliased = policy(path);
        // Offline there is no ssh_config to read, so the alias is set on the policy directly.
        aliased.hostKeyAlias = alias;
        const HostKeyCheck offline = checkHostKey(keyText(m_ed25519), ip, port, aliased);
        QVERIFY2(offline.verdict == expected, qPrintable(offline.message));
        if (!serverUp())
            return;

        const QString config = dir.filePath(QStringLiteral("config"));
        writeFile(config, QStringLiteral("Host %1\n    HostKeyAlias %2\n").arg(ip, alias).toUtf8());
        QString error;
        // This policy carries no alias. The verdict can follow it only if the connection takes
        // HostKeyAlias from the config file.
        QVERIFY2(connectVerdict(ip, policy(path), error, config) == expected, qPrintable(error));
        if (openSshInstalled())
            QCOMPARE(openSshHostKeyDecision(path, ip, m_server->port(), m_server->user(), 0,
                                            {QStringLiteral("HostKeyAlias=") + alias}),
                     openSshWouldSay(expected));
    }

    // A key trusted on first contact is recorded under the alias, where
    // OpenSSH then finds it.
    void firstTrustRecordsTheAlias()
    {
        if (!serverUp())
            QSKIP(qPrintable(m_server->skipReason()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known_hosts"));
        const QString config = dir.filePath(QStringLiteral("config"));
        writeFile(config, "Host 127.0.0.1\n    HostKeyAlias Build-Box\n");
        HostKeyPolicy trusting = policy(path);
        // Replaces the refusing question of policy() with one that accepts, while still counting.
        trusting.question = [this](const HostKeyInfo&) {
            ++m_asked;
            return true;
        };
        QString error;
        QVERIFY2(connectVerdict(QStringLiteral("127.0.0.1"), trusting, error, config) ==
                     HostKeyVerdict::Known,
                 qPrintable(error));
        QCOMPARE(m_asked, 1);
        // The whole file is compared: the alias in lower case, no port, and exactly one line.
        QCOMPARE(fileBytes(path), "build-box " + m_ed25519 + '\n');
        if (openSshInstalled())
            QCOMPARE(openSshHostKeyDecision(path, QStringLiteral("127.0.0.1"), m_server->port(),
                                            m_server->user(), 0, {QStringLiteral("HostKeyAlias=build-box")}),
                     QStringLiteral("known"));
    }

    void firstTrustAppends_data()
    {
        QTest::addColumn<QByteArray>("existing"); // null: no file yet
        QTest::addColumn<QByteArray>("userConfig");
        QTest::addColumn<QByteArray>("systemConfig");
        QTest::addColumn<bool>("hashed");

        const QByteArray salt = "0123456789abcdefghij";
        // A hashed name is "|1|", the salt, a bar, and the HMAC-SHA1 of the name keyed with the
        // salt, both in base64. The salt has 20 bytes, the length of a SHA-1 result.
        const QByteArray hashedOther =
            "|1|" + salt.toBase64() + '|' +
            QMessageAuthenticationCode::hash("other.example", salt, QCryptographicHash::Sha1).toBase64() +
            " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
        // Has no newline at its end, so each row chooses how the file ends.
        const QByteArray plainOther =
            "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
        QTest::newRow("new file") << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("no final newline") << plainOther << QByteArray() << QByteArray() << false;
        // The old lines keep their CRLF ends while the new line ends in a plain newline.
        QTest::newRow("CRLF file kept as it is") << "# notes\r\n" + plainOther + "\r\n"
                                                 << QByteArray() << QByteArray() << false;
        // No config asks for hashing here; the hashed names already in the file are reason enough
        // to hash the new one.
        QTest::newRow("file already hashed") << hashedOther << QByteArray() << QByteArray() << true;
        QTest::newRow("system ssh_config, Host *")
            << QByteArray() << QByteArray() << QByteArray("Host *\n    HashKnownHosts yes\n") << true;
        // As in OpenSSH, the first value found for an option holds, and the user's config is read
        // before the system's.
        QTest::newRow("user's no before system's yes") << QByteArray() << QByteArray("HashKnownHosts no\n")
                                                       << QByteArray("HashKnownHosts yes\n") << false;
        // The setting sits in a Host block for another name, so it must not reach this connection.
        QTest::newRow("user's yes for another host only")
            << plainOther + '\n'
            << QByteArray("Host other.example\n  HashKnownHosts yes\n") << QByteArray() << false;
        // Covers a keyword in lower case joined to its value by an equals sign, both of which
        // ssh_config allows.
        QTest::newRow("user's yes with '='")
            << plainOther << QByteArray("hashknownhosts=yes\n") << QByteArray() << true;
    }

    void firstTrustAppends()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, userConfig);
        QFETCH(QByteArray, systemConfig);
        QFETCH(bool, hashed);
        if (!serverUp())
            QSKIP(qPrintable(m_server->skipReason()));

        QTemporaryDir dir;
        // The ssh folder does not exist at first, so the row without a file also shows that the
        // folder is created.
        const QString path = dir.filePath(QStringLiteral("ssh/known_hosts"));
        // A null array means that there is no file, which is not the same as a file without bytes.
        if (!existing.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            writeFile(path, existing);
        }
        HostKeyPolicy trusting = policy(path);
        trusting.userConfigPath = dir.filePath(QStringLiteral("config"));
        trusting.systemConfigPath = dir.filePath(QStringLiteral("ssh_config"));
        if (!userConfig.isEmpty())
            writeFile(trusting.userConfigPath, userConfig);
        if (!systemConfig.isEmpty())
            writeFile(trusting.systemConfigPath, systemConfig);
        trusting.question = [this](const HostKeyInfo&) {
            ++m_asked;
            return true;
        };
        QString error;
        QVERIFY2(connectVerdict(QStringLiteral("127.0.0.1"), trusting, error) == HostKeyVerdict::Known,
                 qPrintable(error));
        // One question shows that the key was new and was accepted by the user, not already on
        // record.
        QCOMPARE(m_asked, 1);

        // The old bytes unchanged, a newline if they lacked one, one new line.
        const QByteArray after = fileBytes(path);
        // For the row without a final newline, kept is the old text plus one newline, so the new
        // entry cannot run on from the old last line.
        QByteArray kept = existing;
        if (!kept.isEmpty() && !kept.endsWith('\n'))
            kept += '\n';
        QVERIFY2(after.startsWith(kept), after.constData());
        // The check before it guarantees that the file is at least this long, which sliced
        // requires.
        const QByteArray added = after.sliced(kept.size());
        QCOMPARE(added.count('\n'), 1);
        QVERIFY(added.endsWith('\n'));
        const QByteArray name = QStringLiteral("[127.0.0.1]:%1").arg(m_server->port()).toLatin1();
        if (hashed) {
            // The salt is not known to the test, so the hashed name cannot be compared; the prefix
            // and the key after it can.
            QVERIFY2(added.startsWith("|1|") && added.endsWith(QByteArray(' ' + m_ed25519 + '\n')),
                     added.constData());
        } else {
            QCOMPARE(added, name + ' ' + m_ed25519 + '\n');
        }
        if (existing.isNull()) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            // A new file is for its owner alone, and so is the folder made for it.
            QCOMPARE(int(info.st_mode & 0777), 0600);
            QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
            QCOMPARE(int(info.st_mode & 0777), 0700);
        }

        // Both clients now know the host.
        QCOMPARE(connectVerdict(QStringLiteral("127.0.0.1"), policy(path), error), HostKeyVerdict::Known);
        QCOMPARE(m_asked, 0);
        if (openSshInstalled())
            QCOMPARE(openSshHostKeyDecision(path, QStringLiteral("127.0.0.1"), m_server->port(),
                                            m_server->user(), false),
                     QStringLiteral("known"));
    }

    // Where known_hosts cannot be written (its folder is read only), a key
    // trusted on first contact still connects, as with OpenSSH, and the
    // status says it was not recorded. The file stays as it was.
    void trustedKeyThatCannotBeRecordedStillConnects()
    {
        if (!serverUp())
            QSKIP(qPrintable(m_server->skipReason()));
        StoreFixture fixture; // first: its folder is removed once the mount is gone
        PrivateMounts mounts;
        if (!mounts.isReady())
            QSKIP(qPrintable(mounts.skipReason()));
        const QByteArray before = "other.example " + m_otherEd25519 + '\n';
        writeFile(fixture.knownHostsPath(), before);
        // Mounts the folder onto itself as read only. A mount holds for root too, whom plain file
        // modes would not stop from writing.
        QVERIFY(mounts.bind(fixture.local().path(), fixture.local().path(), true));

        Site site = m_server->site();
        site.allowInsecure = false;
        fixture.open(site, m_server->password());
        // One scripted yes for the one question expected.
        fixture.dialogs().hostKeyAnswers = {true};
        QVERIFY2(fixture.connect(), qPrintable(fixture.store().status()));
        QCOMPARE(fixture.dialogs().hostKeysAsked.size(), 1);
        const QString status = fixture.store().status();
        // The status has to report the connection first and then name the file that could not be
        // written, so the user knows where the key is missing.
        QVERIFY2(status.startsWith(QStringLiteral("已连接 ")) &&
                     status.contains(QStringLiteral("的密钥已信任但没能记下：写入本地文件 %1 失败（")
                                         .arg(fixture.knownHostsPath())),
                 qPrintable(status));
        QCOMPARE(fileBytes(fixture.knownHostsPath()), before);

        // With accept-new the client trusts a new key without asking, which matches the yes given
        // above; it meets the same read-only folder.
        if (openSshInstalled())
            QCOMPARE(openSshHostKeyDecision(fixture.knownHostsPath(), QStringLiteral("127.0.0.1"),
                                            m_server->port(), m_server->user(), 0,
                                            {QStringLiteral("StrictHostKeyChecking=accept-new")}),
                     QStringLiteral("known"));
        QCOMPARE(fileBytes(fixture.knownHostsPath()), before);
    }

    // On a full disk the append fails as a whole: the file keeps its bytes
    // and the user is told why.
    void aFullDiskLeavesTheFileAsItWas()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint}) != 0)
            QSKIP("cannot mount a tmpfs here");
        // Declared after the temporary folder and so run before its removal, which a mounted file
        // system inside would block.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

        // The file ends 10 bytes before a page boundary, so the append gets
        // a few bytes into the last page and then finds no room.
        const QString path = mountPoint + QStringLiteral("/known_hosts");
        // 7 bytes of "# kept" with its newline, 8174 of x and one more newline make 8182 bytes, 10
        // short of two 4096-byte pages.
        QByteArray before = "# kept\n" + QByteArray(2 * 4096 - 10 - 7 - 1, 'x') + '\n';
        before.chop(1); // and no final newline, so a newline goes first
        // Puts back the byte that was cut, so the size stays at 8182 while the final newline is
        // gone.
        before += 'y';
        QCOMPARE(before.size(), 2 * 4096 - 10);
        writeFile(path, before);
        {
            QFile filler(mountPoint + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray page(4096, 'f');
            // Writes whole pages until one no longer fits. Flushing each time brings the error out
            // at once instead of leaving it in QFile's buffer, and the block closes the file
            // before the append.
            while (filler.write(page) == page.size() && filler.flush()) {
            }
        }

        QString error;
        try {
            // The line to add is far longer than the 10 bytes left in the last page, so the write
            // starts and then runs out of room.
            appendKnownHost(path, "[127.0.0.1]:2222", keyText(m_ed25519), false);
        } catch (const LocalFileError& failure) {
            error = failure.message();
        }
        QVERIFY2(error.contains(path), qPrintable(error));
        // Even the few bytes that fitted must be gone again; half an entry would stay behind as a
        // damaged last line.
        QCOMPARE(fileBytes(path), before);
    }
};

// These tests need an application object but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestKnownHosts)
#include "tst_known_hosts.moc"
