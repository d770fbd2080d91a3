#include "StoreSuite.h"
#include "TestFiles.h"

#include "state/folders/ConflictPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

Q_DECLARE_METATYPE(EditConflictAnswer)

// Remote files opened for editing through Store against a real sshd: the
// private local copy, each save uploaded back as an editor makes it (a new
// file renamed over the old one), a remote file someone else changed
// meanwhile, and quitting with changes not uploaded.
class TestRemoteEditing final : public StoreSuite {
    Q_OBJECT

public:
    TestRemoteEditing() : StoreSuite(RemoteFolder::fresh) {}

private Q_SLOTS:
    void copyNames_data();
    void copyNames();
    void savesGoBackToTheServer();
    void privateCopyGoneAfterDisconnect();
    void remoteChangedMeanwhile_data();
    void remoteChangedMeanwhile();

private:
    // Connects, opens the remote file name for editing and waits until it is
    // handed out to be opened; returns its local copy.
    QString openForEditing(const QString& name);
    int jobs(TransferKind kind) const;

    void setUpTest() override;
    void tearDownTest() override;

    QStringList m_opened; // what Store handed out to open
};

namespace {

// What an editor does on save: the new content goes to a new file in the
// same folder (with the umask's mode), which is renamed over the file.
void saveByRename(const QString& path, const QByteArray& bytes)
{
    const QString written = path + QStringLiteral(".new~");
    writeFile(written, bytes);
    QVERIFY(std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0);
}

QFileDevice::Permissions mode(const QString& path)
{
    return QFile::permissions(path) &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

constexpr QFileDevice::Permissions folderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

void TestRemoteEditing::setUpTest()
{
    m_opened.clear();
}

void TestRemoteEditing::tearDownTest()
{
    QVERIFY(m_fixture->dialogs().editConflicts.empty());
    QVERIFY(m_fixture->dialogs().quitAnswers.empty());
}

QString TestRemoteEditing::openForEditing(const QString& name)
{
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    if (!m_fixture->connect())
        qFatal("cannot connect: %s", qPrintable(store.status()));
    connect(&store, &Store::fileToOpen, this, [this](const QString& path) { m_opened << path; });
    for (const RemoteItem& item : store.remoteItems()) {
        if (item.name == name)
            store.editRemote(item);
    }
    if (!QTest::qWaitFor([this] { return !m_opened.isEmpty(); }, 60000))
        return {};
    return m_opened.first();
}

int TestRemoteEditing::jobs(TransferKind kind) const
{
    const QList<TransferJob>& all = m_fixture->store().transfers();
    return int(
        std::count_if(all.cbegin(), all.cend(), [kind](const TransferJob& j) { return j.kind == kind; }));
}

void TestRemoteEditing::copyNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("copy");
    QTest::newRow("extension") << QStringLiteral("/srv/笔记.txt") << 1
                               << QStringLiteral("/srv/笔记 (副本).txt");
    QTest::newRow("second") << QStringLiteral("/srv/a.tar.gz") << 2
                            << QStringLiteral("/srv/a.tar (副本 2).gz");
    QTest::newRow("no extension") << QStringLiteral("/srv/Makefile") << 1
                                  << QStringLiteral("/srv/Makefile (副本)");
    QTest::newRow("dot file") << QStringLiteral("/srv/.bashrc") << 3
                              << QStringLiteral("/srv/.bashrc (副本 3)");
    QTest::newRow("dot in a folder") << QStringLiteral("/a.d/b") << 1 << QStringLiteral("/a.d/b (副本)");
}

void TestRemoteEditing::copyNames()
{
    QFETCH(QString, path);
    QFETCH(int, n);
    QFETCH(QString, copy);
    QCOMPARE(copyName(path, n), copy);
}

void TestRemoteEditing::savesGoBackToTheServer()
{
    m_sshd.put(QStringLiteral("notes.txt"), "first draft\n");
    const QString local = openForEditing(QStringLiteral("notes.txt"));
    QVERIFY(!local.isEmpty());
    Store& store = m_fixture->store();
    QCOMPARE(fileBytes(local), QByteArray("first draft\n"));
    QCOMPARE(QFileInfo(local).fileName(), QStringLiteral("notes.txt"));
    // The download is a job of the transfer list.
    QCOMPARE(jobs(TransferKind::download), 1);
    QCOMPARE(store.transfers().first().state, TransferState::done);
    QCOMPARE(store.unsavedEdits(), 0);

    // Saved by a new file renamed over the copy: uploaded once.
    saveByRename(local, "second draft, longer\n");
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(onServer(QStringLiteral("notes.txt"))),
                              QByteArray("second draft, longer\n"), 30000);
    QTRY_COMPARE(store.unfinishedTransfers(), 0);
    QCOMPARE(jobs(TransferKind::upload), 1);
    QCOMPARE(store.transfers().first().name, QStringLiteral("notes.txt"));
    QCOMPARE(store.transfers().first().state, TransferState::done);
    QTRY_COMPARE(store.unsavedEdits(), 0);
    QCOMPARE(mode(local), fileMode); // the editor's new file is private again

    // Saved again unchanged: nothing goes up, and nothing is left to upload.
    saveByRename(local, "second draft, longer\n");
    QCOMPARE(store.unsavedEdits(), 1);
    QTRY_COMPARE(store.unsavedEdits(), 0);
    QCOMPARE(jobs(TransferKind::upload), 1);

    // Written in place twice, the second time while the first may be on its
    // way: the server ends with the last.
    writeFile(local, "third");
    QTRY_COMPARE(jobs(TransferKind::upload), 2);
    writeFile(local, "fourth draft");
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(onServer(QStringLiteral("notes.txt"))), QByteArray("fourth draft"),
                              30000);
    QTRY_COMPARE(store.unsavedEdits(), 0);
    QVERIFY(m_fixture->dialogs().asked.filter(QStringLiteral("editConflict")).isEmpty());

    // Opened again: the same copy, not downloaded again.
    for (const RemoteItem& item : store.remoteItems()) {
        if (item.name == QStringLiteral("notes.txt"))
            store.editRemote(item);
    }
    QCOMPARE(m_opened, (QStringList{local, local}));
    QCOMPARE(jobs(TransferKind::download), 1);

    // Quitting asks while a save is not uploaded yet, and not once it is.
    writeFile(local, "fifth");
    m_fixture->dialogs().quitAnswers = {false};
    QVERIFY(!store.confirmQuit());
    QCOMPARE(m_fixture->dialogs().asked.last(),
             QStringLiteral("还有 1 个编辑过的文件没有上传，仍然退出？\n没有上传的修改会丢失。"));
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(onServer(QStringLiteral("notes.txt"))), QByteArray("fifth"), 30000);
    QTRY_COMPARE(store.unsavedEdits(), 0);
    QTRY_COMPARE(store.unfinishedTransfers(), 0);
    QVERIFY(store.confirmQuit());
}

void TestRemoteEditing::privateCopyGoneAfterDisconnect()
{
    m_sshd.put(QStringLiteral("secret.conf"), "key=value\n");
    const QString local = openForEditing(QStringLiteral("secret.conf"));
    QVERIFY(!local.isEmpty());
    // The copy's folder and the folder of all copies are the user's alone.
    const QString folder = QFileInfo(local).path();
    const QString root = QFileInfo(folder).path();
    QVERIFY(QFileInfo(root).fileName().startsWith(QStringLiteral("pelinor-edit-")));
    QCOMPARE(mode(root), folderMode);
    QCOMPARE(mode(folder), folderMode);
    QCOMPARE(mode(local), fileMode);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("secret.conf")});

    m_fixture->store().disconnect();
    QTRY_VERIFY(!m_fixture->store().connected());
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(m_fixture->store().unsavedEdits(), 0);
}

void TestRemoteEditing::remoteChangedMeanwhile_data()
{
    QTest::addColumn<EditConflictAnswer>("answer");
    QTest::addColumn<QByteArray>("original"); // the remote file afterwards
    QTest::addColumn<QString>("copy");        // the copy saved beside it, if any
    QTest::newRow("覆盖") << EditConflictAnswer::overwrite << QByteArray("mine") << QString();
    QTest::newRow("另存为副本") << EditConflictAnswer::saveCopy << QByteArray("theirs, longer")
                                << QStringLiteral("page (副本 2).html");
    QTest::newRow("取消") << EditConflictAnswer::cancel << QByteArray("theirs, longer") << QString();
}

void TestRemoteEditing::remoteChangedMeanwhile()
{
    QFETCH(EditConflictAnswer, answer);
    QFETCH(QByteArray, original);
    QFETCH(QString, copy);
    m_sshd.put(QStringLiteral("page.html"), "ours");
    m_sshd.put(QStringLiteral("page (副本).html"), "an older copy");
    const QString local = openForEditing(QStringLiteral("page.html"));
    QVERIFY(!local.isEmpty());
    Store& store = m_fixture->store();

    m_sshd.put(QStringLiteral("page.html"), "theirs, longer");
    m_fixture->dialogs().editConflicts = {answer};
    saveByRename(local, "mine");
    const QString question = QStringLiteral("editConflict ") + remote(QStringLiteral("page.html"));
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->dialogs().asked.contains(question), 30000);
    // Uploaded, or left as it is.
    QTRY_COMPARE_WITH_TIMEOUT(store.unsavedEdits(), answer == EditConflictAnswer::cancel ? 1 : 0, 30000);
    QCOMPARE(store.unfinishedTransfers(), 0);

    QCOMPARE(fileBytes(onServer(QStringLiteral("page.html"))), original);
    QCOMPARE(fileBytes(onServer(QStringLiteral("page (副本).html"))), QByteArray("an older copy"));
    if (!copy.isEmpty()) {
        QCOMPARE(fileBytes(onServer(copy)), QByteArray("mine"));
        // With the original's mode, not the private copy's.
        QCOMPARE(QFile::permissions(onServer(copy)),
                 QFile::permissions(onServer(QStringLiteral("page.html"))));
    } else
        QVERIFY(!QFileInfo::exists(onServer(QStringLiteral("page (副本 2).html"))));
    QCOMPARE(jobs(TransferKind::upload), answer == EditConflictAnswer::cancel ? 0 : 1);

    QVERIFY(store.log()
                .lines()
                .filter(remote(QStringLiteral("page.html")))
                .filter(QString::fromUtf8(QTest::currentDataTag()))
                .size() >= 1);
    if (answer == EditConflictAnswer::cancel) {
        // Not uploaded: quitting asks.
        m_fixture->dialogs().quitAnswers = {true};
        QVERIFY(store.confirmQuit());
        // Kept as it is: not asked again until saved anew, then asked once.
        m_fixture->dialogs().editConflicts = {EditConflictAnswer::overwrite};
        saveByRename(local, "mine, later");
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(onServer(QStringLiteral("page.html"))), QByteArray("mine, later"),
                                  30000);
        QCOMPARE(m_fixture->dialogs().asked.count(question), 2);
        return;
    }
    // The next save goes where this one went, without asking again.
    saveByRename(local, "mine, again");
    const QString target = copy.isEmpty() ? QStringLiteral("page.html") : copy;
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(onServer(target)), QByteArray("mine, again"), 30000);
    QCOMPARE(fileBytes(onServer(QStringLiteral("page.html"))),
             copy.isEmpty() ? QByteArray("mine, again") : original);
    QCOMPARE(m_fixture->dialogs().asked.count(question), 1);
}

QTEST_GUILESS_MAIN(TestRemoteEditing)
#include "tst_remoteediting.moc"
