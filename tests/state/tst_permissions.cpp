/*
 * Changes permissions through Store and then reads the real mode bits from disk, for server files
 * as well as local ones. The servers run on this machine, so localPath() turns a server path into
 * one that chmod and stat can reach. A remote test prepares its files, calls connectedTo(), and
 * then changeRemote(), which selects an entry, queues the scripted answer and waits until Store is
 * idle. Local tests set the selection and queue the answer themselves, without connecting. The
 * scripted dialogs also record each question in propertiesAsked, which is how the tests see the
 * name, owner, group and mode that were shown.
 */
#include "ProftpdServer.h"
#include "RcloneServer.h"
#include "ScriptedSftpServer.h"
#include "StoreSuite.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// An entry's properties through Store: what the question shows (mode,
// owner and group as each server tells them), and the permissions set on
// real files, on the server with SETSTAT and locally with chmod, one entry
// or a whole folder, with the refusals' messages.
class TestPermissions final : public StoreSuite {
    Q_OBJECT

public:
    TestPermissions() : StoreSuite(RemoteFolder::fresh) {}

private Q_SLOTS:
    void remoteFileMode();
    void remoteTreeModes();
    void remoteRefusal();
    void remoteTreeStopped();
    void ownersAsServersTellThem_data();
    void ownersAsServersTellThem();
    void localTreeModes();
    void localRefusal();
    void cancelledChangesNothing();

private:
    // Must come before changeRemote(), which works on the fixture's current Store.
    Store& connectedTo(const TestServer& server);
    // Selects the remote entry named name and answers its properties with change.
    void changeRemote(const QString& name, const std::optional<PermissionChange>& change);

    void tearDownTest() override;
};

namespace {

// The mode bits of a file on this machine, or -1.
int modeOf(const QString& path)
{
    // stat follows links, so a link's path would give the mode of its target.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type but keeps setuid, setgid and sticky next to the nine access bits:
    // 0100644 becomes 0644, and 04751 keeps its leading 4.
    return int(info.st_mode & 07777);
}

// mode is for the selected entry itself, files and folders for what lies inside a selected folder.
// An empty one leaves those entries as they are, which differs from 0, which takes all access
// away. Modes are octal, so the leading zero matters.
PermissionChange changeOf(std::optional<quint32> mode, std::optional<quint32> files = std::nullopt,
                          std::optional<quint32> folders = std::nullopt)
{
    return PermissionChange{mode, files, folders};
}

} // namespace

void TestPermissions::tearDownTest()
{
    // An answer left over means that a properties question the test counted on was never asked.
    QVERIFY(m_fixture->dialogs().propertyAnswers.empty());
}

Store& TestPermissions::connectedTo(const TestServer& server)
{
    Store& store = m_fixture->open(server.site(), server.password());
    // QVERIFY cannot be used in a function that returns a value, so a failed connection ends the
    // whole test program, with Store's status as the reason.
    if (!m_fixture->connect())
        qFatal("cannot connect: %s", qPrintable(store.status()));
    return store;
}

void TestPermissions::changeRemote(const QString& name, const std::optional<PermissionChange>& change)
{
    Store& store = m_fixture->store();
    // Store selects by path, so the name is looked up in the current listing; the entry must
    // therefore have been there when the folder was last listed.
    for (const RemoteItem& item : store.remoteItems()) {
        if (item.name == name)
            store.setRemoteSelection({item.path});
    }
    QCOMPARE(store.remoteSelection().size(), 1);
    // Queued first, because the question is asked within showRemoteProperties().
    m_fixture->dialogs().propertyAnswers.push_back(change);
    store.showRemoteProperties();
    // The change itself runs on after the call returns; modes and toast are final only once Store
    // is no longer busy.
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 60000);
}

void TestPermissions::remoteFileMode()
{
    const QString file = m_sshd.localPath(m_sshd.put(QStringLiteral("a.txt"), "a"));
    const QString other = m_sshd.localPath(m_sshd.put(QStringLiteral("b.txt"), "b"));
    // Sets a known starting mode, whatever the server's umask made of the new file.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(other).constData(), 0644) == 0);
    Store& store = connectedTo(m_sshd);

    // The leading 4 is setuid, which shows that all four octal digits reach the server and not
    // just the access bits.
    changeRemote(QStringLiteral("a.txt"), changeOf(04751));
    QCOMPARE(store.toast(), QStringLiteral("已修改 1 项的权限"));
    QCOMPARE(modeOf(file), 04751);
    QCOMPARE(modeOf(other), 0644);
    // Recorded before the change was made, so it still shows 0644.
    const EntryProperties& asked = m_fixture->dialogs().propertiesAsked.constFirst();
    QCOMPARE(asked.name, QStringLiteral("a.txt"));
    QCOMPARE(asked.size, 1);
    QVERIFY(!asked.isDir);
    QCOMPARE(asked.permissions, std::optional<quint32>(0644));

    // The new listing carries the new mode.
    m_fixture->dialogs().propertyAnswers.push_back(std::nullopt);
    // Nothing is selected again: the selection has outlived the new listing. The empty answer
    // closes the question without a change.
    store.showRemoteProperties();
    QCOMPARE(m_fixture->dialogs().propertiesAsked.constLast().permissions, std::optional<quint32>(04751));
}

void TestPermissions::remoteTreeModes()
{
    m_sshd.makeFolder(QStringLiteral("tree"));
    m_sshd.makeFolder(QStringLiteral("tree/sub"));
    m_sshd.makeFolder(QStringLiteral("tree/sub/deeper"));
    const QString top = m_sshd.localPath(m_sshd.put(QStringLiteral("tree/top.txt"), "1"));
    const QString low = m_sshd.localPath(m_sshd.put(QStringLiteral("tree/sub/low.txt"), "2"));
    const QString tree = m_sshd.localPath(m_sshd.remoteFolder() + QStringLiteral("/tree"));
    const QString outside = m_sshd.localPath(m_sshd.put(QStringLiteral("outside.txt"), "3"));
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0644) == 0);
    Store& store = connectedTo(m_sshd);

    // Taking every access away from the folders still reaches everything
    // inside them: they change after what they hold.
    changeRemote(QStringLiteral("tree"), changeOf(0, 0604, 0));
    // Three folders (tree, sub, deeper) and two files (top.txt, low.txt).
    QCOMPARE(store.toast(), QStringLiteral("已修改 5 项的权限"));
    QCOMPARE(modeOf(tree), 0);
    // Looking inside a folder of mode 0 works here because the test process runs as root; the
    // server's account could not do it.
    QCOMPARE(modeOf(tree + QStringLiteral("/sub")), 0);
    QCOMPARE(modeOf(tree + QStringLiteral("/sub/deeper")), 0);
    QCOMPARE(modeOf(top), 0604);
    QCOMPARE(modeOf(low), 0604);
    QCOMPARE(modeOf(outside), 0644);
    QVERIFY(m_fixture->dialogs().propertiesAsked.constFirst().isDir);

    // Files only: the folders keep their modes.
    for (const QString& folder :
         QStringList{tree, tree + QStringLiteral("/sub"), tree + QStringLiteral("/sub/deeper")})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0751) == 0);
    // The subfolders were just set to 0751, not 0755, so a folder wrongly given the selected
    // entry's mode would show below.
    changeRemote(QStringLiteral("tree"), changeOf(0755, 0640));
    // The selected folder itself and the two files; the two subfolders are neither changed nor
    // counted.
    QCOMPARE(store.toast(), QStringLiteral("已修改 3 项的权限"));
    QCOMPARE(modeOf(tree), 0755);
    QCOMPARE(modeOf(tree + QStringLiteral("/sub")), 0751);
    QCOMPARE(modeOf(tree + QStringLiteral("/sub/deeper")), 0751);
    QCOMPARE(modeOf(top), 0640);
    QCOMPARE(modeOf(low), 0640);
}

void TestPermissions::remoteTreeStopped()
{
    // The progress toast's "停止", pressed at its first showing, leaves the rest of the entries as they were.
    constexpr int fileCount = 3000;
    m_sshd.makeFolder(QStringLiteral("many"));
    QStringList files;
    for (int n = 0; n < fileCount; ++n) {
        files << m_sshd.localPath(m_sshd.put(QStringLiteral("many/f%1").arg(n), "x"));
        QVERIFY(::chmod(QFile::encodeName(files.constLast()).constData(), 0644) == 0);
    }
    const QString many = m_sshd.localPath(m_sshd.remoteFolder() + QStringLiteral("/many"));
    QVERIFY(::chmod(QFile::encodeName(many).constData(), 0755) == 0);
    Store& store = connectedTo(m_sshd);
    // Runs within the signal, as soon as a toast offers the stop action, so the stop comes as
    // early as a user could press it.
    QMetaObject::Connection stopAtOnce = connect(&store, &Store::toastChanged, &store, [&store] {
        if (store.toastAction() == QStringLiteral("停止"))
            store.runToastAction();
    });
    changeRemote(QStringLiteral("many"), changeOf(0700, 0600));
    // Later toasts must not trigger the stop any more.
    disconnect(stopAtOnce);
    const QString toast = store.toast();
    const QString prefix = QStringLiteral("已停止，已修改 ");
    QVERIFY2(toast.startsWith(prefix), qPrintable(toast));
    // Takes the number between the prefix and the next space: "已停止，已修改 12 项" gives 12. Text that
    // is no number would give 0.
    const int changed = toast.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
    // Every file started at 0644, so those at 0600 now are exactly the ones this run changed.
    const int shownChanged = int(std::count_if(files.cbegin(), files.cend(),
                                               [](const QString& file) { return modeOf(file) == 0600; }));
    // The toast must tell what really happened on disk, including changes that were already under
    // way when the stop came.
    QCOMPARE(shownChanged, changed);
    QVERIFY2(changed < fileCount, qPrintable(toast));
    // A folder changes after what it holds, so a run stopped among the files never gets to it.
    QCOMPARE(modeOf(many), 0755);
}

void TestPermissions::remoteRefusal()
{
    // Files the test account does not own: the server may not change them.
    const QString folder = m_sshd.localPath(m_sshd.remoteFolder());
    // Created by the test process directly instead of through put(), so the file belongs to root
    // and not to the account that logs in.
    QFile foreign(folder + QStringLiteral("/root.txt"));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    QVERIFY(::chmod(QFile::encodeName(foreign.fileName()).constData(), 0644) == 0);
    m_sshd.makeFolder(QStringLiteral("mixed"));
    m_sshd.put(QStringLiteral("mixed/own.txt"), "own");
    for (const char* name : {"/mixed/root1.txt", "/mixed/root2.txt"}) {
        QFile file(folder + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Store& store = connectedTo(m_sshd);

    changeRemote(QStringLiteral("root.txt"), changeOf(0600));
    QCOMPARE(store.toast(), QStringLiteral("修改权限 %1/root.txt 失败：没有权限（Permission denied）")
                                .arg(m_sshd.remoteFolder()));
    QCOMPARE(modeOf(foreign.fileName()), 0644);
    // A refusal concerns the one entry; the connection stays up.
    QVERIFY(store.connected());

    // Inside a folder every entry is tried; the first refusal is told with
    // how many more there were.
    changeRemote(QStringLiteral("mixed"), changeOf(std::nullopt, 0600));
    // Ends at "root" because either root1.txt or root2.txt may be tried first.
    QVERIFY2(store.toast().startsWith(QStringLiteral("修改权限 %1/mixed/root").arg(m_sshd.remoteFolder())),
             qPrintable(store.toast()));
    // Two files are refused: the first is named in the message, the other is the 1 counted here.
    // The folder's own mode was left empty, so it adds nothing.
    QVERIFY2(
        store.toast().endsWith(QStringLiteral("失败：没有权限（Permission denied）；另有 1 项也未能修改")),
        qPrintable(store.toast()));
    // The account's own file is changed, wherever it comes among the refused ones.
    QCOMPARE(modeOf(folder + QStringLiteral("/mixed/own.txt")), 0600);
}

void TestPermissions::ownersAsServersTellThem_data()
{
    // owner: what owner and group show; empty for the server's own user
    // name (sshd and ProFTPD log in as the account that owns the files;
    // AsyncSSH serves the files as root, who made them; rclone sends
    // numbers only).
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("realMode"); // rclone shows every file as 0644
    QTest::newRow("sshd") << QStringLiteral("sshd") << QString() << true;
    QTest::newRow("proftpd") << QStringLiteral("proftpd") << QString() << true;
    QTest::newRow("rclone") << QStringLiteral("rclone") << QStringLiteral("0") << false;
    QTest::newRow("asyncssh") << QStringLiteral("asyncssh") << QStringLiteral("root") << true;
}

void TestPermissions::ownersAsServersTellThem()
{
    QFETCH(QString, server);
    QFETCH(QString, owner);
    QFETCH(bool, realMode);
    // Stays empty for the sshd row, which uses the suite's own server.
    std::unique_ptr<TestServer> other;
    if (server == QLatin1String("proftpd"))
        other = std::make_unique<ProftpdServer>();
    else if (server == QLatin1String("rclone"))
        other = std::make_unique<RcloneServer>();
    else if (server == QLatin1String("asyncssh"))
        other = std::make_unique<ScriptedSftpServer>();
    if (other && !other->start())
        QSKIP(qPrintable(other->skipReason()));
    const TestServer& running = other ? *other : m_sshd;
    // Put there before connecting, so that the first listing already holds it.
    const QString file = running.localPath(running.put(QStringLiteral("owned.txt"), "x"));
    // Differs from the 0644 that rclone reports for everything, so the row's realMode can tell a
    // real mode from a made-up one.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
    connectedTo(running);

    // No change is wanted, only the question and what it shows.
    changeRemote(QStringLiteral("owned.txt"), std::nullopt);
    const EntryProperties& asked = m_fixture->dialogs().propertiesAsked.constFirst();
    QVERIFY(asked.remote);
    // An empty owner column stands for the account logged in with, which is known only once the
    // server runs.
    QCOMPARE(asked.owner, owner.isEmpty() ? running.user() : owner);
    QCOMPARE(asked.group, owner.isEmpty() ? running.user() : owner);
    QCOMPARE(asked.permissions, std::optional<quint32>(realMode ? 0640 : 0644));
}

void TestPermissions::localTreeModes()
{
    const TestFolder& local = m_fixture->local();
    // The folders tree and tree/sub come into being along with the files in them.
    local.file(QStringLiteral("tree/a.txt"), "a");
    local.file(QStringLiteral("tree/sub/b.txt"), "b");
    local.file(QStringLiteral("plain.txt"), "p");
    // Creates tree/link, pointing at plain.txt outside the tree.
    QVERIFY(QFile::link(local.filePath(QStringLiteral("plain.txt")),
                        local.filePath(QStringLiteral("tree/link"))));
    QVERIFY(::chmod(QFile::encodeName(local.filePath(QStringLiteral("plain.txt"))).constData(), 0644) == 0);
    // Read from disk, since the umask decides the mode of a new folder.
    const int before = modeOf(local.filePath(QStringLiteral("tree")));
    // Opened but not connected: local permissions need no server.
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    store.setLocalSelection({local.filePath(QStringLiteral("tree"))});
    m_fixture->dialogs().propertyAnswers.push_back(changeOf(0750, 0600, 0700));

    store.showLocalProperties();
    // tree, sub, a.txt and b.txt; the link is not counted. The change runs in the background, so
    // the toast is awaited before any mode is read.
    QTRY_COMPARE_WITH_TIMEOUT(store.toast(), QStringLiteral("已修改 4 项的权限"), 30000);
    QCOMPARE(modeOf(local.filePath(QStringLiteral("tree"))), 0750);
    QCOMPARE(modeOf(local.filePath(QStringLiteral("tree/sub"))), 0700);
    QCOMPARE(modeOf(local.filePath(QStringLiteral("tree/a.txt"))), 0600);
    QCOMPARE(modeOf(local.filePath(QStringLiteral("tree/sub/b.txt"))), 0600);
    // A link inside is not followed.
    QCOMPARE(modeOf(local.filePath(QStringLiteral("plain.txt"))), 0644);
    const EntryProperties& asked = m_fixture->dialogs().propertiesAsked.constFirst();
    QVERIFY(asked.isDir && !asked.remote);
    QCOMPARE(asked.name, QStringLiteral("tree"));
    QCOMPARE(asked.owner, QStringLiteral("root"));
    QCOMPARE(asked.group, QStringLiteral("root"));
    // The question was put before the change, so it shows the old mode and not 0750.
    QCOMPARE(asked.permissions, std::optional<quint32>(before));
}

void TestPermissions::localRefusal()
{
    const TestFolder& local = m_fixture->local();
    const QString gone = local.file(QStringLiteral("gone.txt"), "g");
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    // Selected while the file still exists. Nothing lists the folder again after the removal, so
    // Store goes on offering the entry.
    store.setLocalSelection({gone});
    m_fixture->dialogs().propertyAnswers.push_back(changeOf(0600));
    QVERIFY(QFile::remove(gone)); // vanished before the change is made

    store.showLocalProperties();
    QTRY_COMPARE_WITH_TIMEOUT(
        store.toast(),
        QStringLiteral("修改权限 %1 失败：没有这个文件或文件夹（No such file or directory）").arg(gone),
        30000);
    // The question is asked even for a vanished file, just without a mode to show.
    QVERIFY(!m_fixture->dialogs().propertiesAsked.constFirst().permissions);
}

void TestPermissions::cancelledChangesNothing()
{
    const QString file = m_sshd.localPath(m_sshd.put(QStringLiteral("a.txt"), "a"));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    Store& store = connectedTo(m_sshd);
    // Taken after connecting, so that only lines added by the cancelled question could make a
    // difference.
    const QStringList logged = store.log().lines();

    changeRemote(QStringLiteral("a.txt"), std::nullopt);
    QCOMPARE(modeOf(file), 0644);
    // An unchanged log shows that cancelling stops before anything worth logging is done, which
    // the mode alone could not tell.
    QCOMPARE(store.log().lines(), logged);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
