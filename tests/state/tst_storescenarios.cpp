/*
 * Drives a Store through connecting, remote commands and transfers, then checks both what it
 * reports and what ends up on the server's and the local disk. A test usually puts files on the
 * server first, opens a Store through m_fixture, connects, and queues scripted dialog answers
 * before the call that will ask for them. Remote work ends after the call that starts it has
 * returned, so the tests wait with the QTRY_ macros until busy() drops or the transfer states
 * settle before they compare listings, status and toast. The server m_sshd and m_fixture are
 * shared state from the StoreSuite base, and tearDownTest checks that no scripted answer was left
 * over.
 */
#include "ScriptedSftpServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Store driven the way the window drives it, against a real sshd and the
// real keyring: connecting, remote commands and transfers.
class TestStoreScenarios final : public StoreSuite {
    Q_OBJECT

public:
    // The tests compare whole listings, for example a count of exactly 7 names in
    // deleteSeveralEntries, so entries left in the remote folder by another test would break them.
    TestStoreScenarios() : StoreSuite(RemoteFolder::fresh) {}

private Q_SLOTS:
    void connectShowsStatusAndListing();
    void blankNameShowsHost();
    void wrongPasswordFails();
    void refusedListingKeepsConnection();
    void firstContactAsksOnce();
    void refreshPrunesSelection();
    void enterAndLeaveFolders();
    void newFolder_data();
    void newFolder();
    void deleteOneEntry();
    void deleteSeveralEntries();
    void renameRules_data();
    void renameRules();
    void typedNamesArePlainNames_data();
    void typedNamesArePlainNames();
    void uploadsRunAtOnceNewestFirst();
    void transferredBytesAndEmptyFiles();
    void downloadLandsWhereRequested();
    void disconnectWhileTransfersRun();

private:
    void tearDownTest() override;
};

// An answer left in a queue means Store asked fewer questions than the test scripted. A dialog
// that was skipped therefore fails here, even if the test's own checks passed.
void TestStoreScenarios::tearDownTest()
{
    // Every scripted answer was used.
    const ScriptedDialogs& dialogs = m_fixture->dialogs();
    QVERIFY(dialogs.prompts.empty() && dialogs.confirms.empty() && dialogs.hostKeyAnswers.empty());
}

void TestStoreScenarios::connectShowsStatusAndListing()
{
    // Created out of order, so the expected listing z, a.txt, b.txt can only come from sorting:
    // the folder first, then the files by name.
    m_sshd.put(QStringLiteral("b.txt"), "b");
    m_sshd.put(QStringLiteral("a.txt"), "a");
    m_sshd.makeFolder(QStringLiteral("z"));
    Site site = m_sshd.site();
    site.name = QStringLiteral("NAS");
    Store* const store = &m_fixture->open(site, m_sshd.password());
    // Attached after open and before connect, so that it counts just the changes made by this one
    // connection attempt.
    QSignalSpy statuses(store, &Store::statusChanged);

    store->connect();
    // busy() has to be true as soon as connect() returns. If it were set later, the wait below
    // could pass before the attempt had begun.
    QVERIFY(store->busy());
    QCOMPARE(store->status(), QStringLiteral("正在连接 127.0.0.1:%1…").arg(m_sshd.port()));
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 60000);
    QVERIFY(store->connected());
    QCOMPARE(store->status(), QStringLiteral("已连接 NAS"));
    QCOMPARE(store->toast(), QStringLiteral("已连接"));
    QCOMPARE(store->remotePath(), m_sshd.remoteFolder());
    QCOMPARE(m_fixture->remoteNames(),
             (QStringList{QStringLiteral("z"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // Row 0 is the folder z, so row 1 is a.txt. An item carries its full remote path, not only its
    // name.
    QCOMPARE(store->remoteItems().at(1).path, m_sshd.remoteFolder() + QStringLiteral("/a.txt"));
    // One change to the connecting text and one to the connected text; a third would mean an extra
    // or repeated notification.
    QCOMPARE(statuses.count(), 2);

    // Disconnecting also completes later, hence the wait. Afterwards the path is back to "." and
    // the old listing is gone, so nothing of the ended session stays on show.
    store->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!store->connected(), 30000);
    QCOMPARE(store->status(), QStringLiteral("未连接"));
    QCOMPARE(store->toast(), QStringLiteral("已断开"));
    QCOMPARE(store->remotePath(), QStringLiteral("."));
    QVERIFY(store->remoteItems().isEmpty());
}

void TestStoreScenarios::blankNameShowsHost()
{
    Site site = m_sshd.site();
    // A name made only of spaces counts as no name, and the status falls back to the host. The
    // port is not part of it, unlike in the text shown while connecting.
    site.name = QStringLiteral("   ");
    Store* const store = &m_fixture->open(site, m_sshd.password());
    QVERIFY(m_fixture->connect());
    QCOMPARE(store->status(), QStringLiteral("已连接 127.0.0.1"));
}

void TestStoreScenarios::wrongPasswordFails()
{
    Store* const store = &m_fixture->open(m_sshd.site(), QStringLiteral("wrong"));
    QVERIFY(!m_fixture->connect());
    // The reason is not compared word for word. It is enough that there is one, that it has
    // replaced the connecting text, and that the toast repeats it.
    QVERIFY(!store->status().isEmpty());
    QVERIFY(!store->status().startsWith(QStringLiteral("正在连接")));
    QCOMPARE(store->toast(), store->status());
    // The status may be shown or copied, so the password that was tried must not appear in the
    // error text.
    QVERIFY(!store->status().contains(QStringLiteral("wrong")));
    QCOMPARE(store->remotePath(), QStringLiteral("."));
}

void TestStoreScenarios::refusedListingKeepsConnection()
{
    // A server of its own, started with an option that makes listing fail while login still works;
    // m_sshd keeps serving listings for the other tests.
    ScriptedSftpServer refusing({QStringLiteral("--refuse-listing")});
    // If this server cannot start here, the test is skipped with the reason and not counted as a
    // failure.
    if (!refusing.start())
        QSKIP(qPrintable(refusing.skipReason()));
    Store* const store = &m_fixture->open(refusing.site(), refusing.password());
    // Login alone decides whether the connection counts as made, so connect() succeeds here
    // although no listing arrived.
    QVERIFY(m_fixture->connect());
    QVERIFY(store->status().startsWith(QStringLiteral("已登录，列表失败：")));
    // The prefix alone would pass the check above, so the status must also be longer than it: a
    // reason has to follow.
    QVERIFY(store->status().size() > QStringLiteral("已登录，列表失败：").size());
    QCOMPARE(store->toast(), store->status());
    QCOMPARE(store->remotePath(), QStringLiteral("."));
    QVERIFY(store->remoteItems().isEmpty());
}

void TestStoreScenarios::firstContactAsksOnce()
{
    Site site = m_sshd.site();
    // With allowInsecure off, the unknown host key has to be confirmed by the user, which is what
    // brings up the question.
    site.allowInsecure = false;
    Store* const store = &m_fixture->open(site, m_sshd.password());
    // One answer is queued for two connects. The second connect has none to use, so it must
    // succeed without asking.
    m_fixture->dialogs().hostKeyAnswers.push_back(true);
    QVERIFY(m_fixture->connect());
    QCOMPARE(m_fixture->dialogs().hostKeysAsked.size(), 1);
    QCOMPARE(m_fixture->dialogs().hostKeysAsked.first().port, m_sshd.port());
    QCOMPARE(m_fixture->dialogs().hostKeysAsked.first().fingerprint, m_sshd.fingerprint());

    store->disconnect();
    // The second connect must start from a closed session, so wait until the first one has really
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(!store->connected(), 30000);
    QVERIFY(m_fixture->connect());
    // Still 1 after two connects: the key accepted the first time is remembered and is not asked
    // about again.
    QCOMPARE(m_fixture->dialogs().hostKeysAsked.size(), 1);
}

void TestStoreScenarios::refreshPrunesSelection()
{
    const QString kept = m_sshd.put(QStringLiteral("kept"), "k");
    const QString gone = m_sshd.put(QStringLiteral("gone"), "g");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store->setRemoteSelection({kept, gone});
    // Removed directly on the server's disk, behind Store's back, so Store can learn of it only
    // from the next listing. localPath turns the remote path into the file on this machine.
    QVERIFY(QFile::remove(m_sshd.localPath(gone)));
    store->refreshRemote();
    QVERIFY(store->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    // The selection is a set of remote paths. A refresh drops the path that is no longer listed
    // and keeps the other one, so later commands do not act on a vanished entry.
    QCOMPARE(store->remoteSelection(), QSet<QString>{kept});
    QCOMPARE(m_fixture->remoteNames(), QStringList{QStringLiteral("kept")});
}

void TestStoreScenarios::enterAndLeaveFolders()
{
    m_sshd.makeFolder(QStringLiteral("sub"));
    m_sshd.put(QStringLiteral("sub/inner.txt"), "x");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    // Taken from the Store after connecting and used as the base for the paths below: opening root
    // + "/sub/../sub/." must end up showing root + "/sub".
    const QString root = store->remotePath();

    // The server's canonical form of the path becomes the folder shown.
    store->openRemote(RemoteItem{QStringLiteral("sub"), root + QStringLiteral("/sub/../sub/."), true, 0, {}});
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QCOMPARE(store->remotePath(), root + QStringLiteral("/sub"));
    QCOMPARE(m_fixture->remoteNames(), QStringList{QStringLiteral("inner.txt")});

    store->remoteUp();
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QCOMPARE(store->remotePath(), root);
    // The folder left is selected in its parent.
    QCOMPARE(store->remoteSelection(), QSet<QString>{root + QStringLiteral("/sub")});

    // Built by hand, because no listing would offer a folder that does not exist. The failed
    // opening leaves the folder shown at root and the connection up.
    store->openRemote(RemoteItem{QStringLiteral("missing"), root + QStringLiteral("/missing"), true, 0, {}});
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QVERIFY(!store->toast().isEmpty());
    QCOMPARE(store->remotePath(), root);
    QVERIFY(store->connected());
}

void TestStoreScenarios::newFolder_data()
{
    // An optional without a value stands for a cancelled prompt, which is different from
    // confirming an empty text. Both must create nothing.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QStringList>("listed");
    // Blanks and the line break at the ends are cut before the name reaches the server, so the
    // folder is listed without them.
    QTest::newRow("trimmed") << std::optional<QString>(QStringLiteral("  新建文件夹 \n"))
                             << QStringList{QStringLiteral("新建文件夹")};
    QTest::newRow("cancelled") << std::optional<QString>() << QStringList();
    QTest::newRow("empty") << std::optional<QString>(QStringLiteral("  ")) << QStringList();
}

void TestStoreScenarios::newFolder()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(QStringList, listed);
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    // Clears the toast left by connecting, so that the last check sees only what creating the
    // folder shows.
    store->flash(QString());
    QSignalSpy busy(store, &Store::busyChanged);
    // The answer has to be queued before the call: the prompt is asked while makeRemoteFolder
    // runs, as the check right after it relies on.
    m_fixture->dialogs().prompts.push_back(answer);
    store->makeRemoteFolder();
    // A prompt is recorded as title, label and initial text joined by bars. The text after the
    // last bar is empty here; renameRules has a.txt in that place.
    QCOMPARE(m_fixture->dialogs().asked.last(), QStringLiteral("新建远程文件夹|文件夹名|"));
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QCOMPARE(m_fixture->remoteNames(), listed);
    // Creating the folder and listing it again form one busy period, so there are two changes, on
    // and off. With a cancelled or blank answer nothing is started and the count stays 0.
    QCOMPARE(busy.count(), listed.isEmpty() ? 0 : 2);
    QVERIFY(store->toast().isEmpty());
    if (!listed.isEmpty())
        QVERIFY(store->remoteItems().first().isDir);
}

void TestStoreScenarios::deleteOneEntry()
{
    const QString a = m_sshd.put(QStringLiteral("a.txt"), "a");
    const QString b = m_sshd.put(QStringLiteral("b.txt"), "b");
    const QString full = m_sshd.makeFolder(QStringLiteral("full"));
    m_sshd.put(QStringLiteral("full/keep"), "k");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());

    // The user declines first. No command may start, so busy() is still false when the call
    // returns, and a.txt is there for the second attempt.
    store->setRemoteSelection({a});
    m_fixture->dialogs().confirms.push_back(false);
    store->deleteRemote();
    QCOMPARE(m_fixture->dialogs().asked.last(), QStringLiteral("删除 a.txt？"));
    QVERIFY(!store->busy());

    m_fixture->dialogs().confirms.push_back(true);
    store->deleteRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    // Only a.txt has gone. The folder comes before the file, as in other listings.
    QCOMPARE(m_fixture->remoteNames(), (QStringList{QStringLiteral("full"), QStringLiteral("b.txt")}));
    QCOMPARE(m_fixture->dialogs().confirmActions.last(), QStringLiteral("删除"));

    // A folder that still holds files is refused, and nothing inside goes.
    store->setRemoteSelection({full});
    m_fixture->dialogs().confirms.push_back(true);
    store->deleteRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    // The toast names the entry by its full remote path, followed by the reason for the failure.
    QVERIFY(store->toast().startsWith(QStringLiteral("删除 ") + full + QStringLiteral(" 失败：")));
    QVERIFY(QFile::exists(m_sshd.localPath(full + QStringLiteral("/keep"))));
    QVERIFY(QFile::exists(m_sshd.localPath(b)));
}

void TestStoreScenarios::deleteSeveralEntries()
{
    const QString a = m_sshd.put(QStringLiteral("a.txt"), "a");
    const QString b = m_sshd.put(QStringLiteral("b.txt"), "b");
    const QString c = m_sshd.put(QStringLiteral("c.txt"), "c");
    const QString d = m_sshd.put(QStringLiteral("d.txt"), "d");
    const QString empty = m_sshd.makeFolder(QStringLiteral("empty"));
    const QStringList full{m_sshd.makeFolder(QStringLiteral("full1")),
                           m_sshd.makeFolder(QStringLiteral("full2"))};
    // A file inside each of these two folders makes the server refuse to remove them; the folder
    // named empty can be removed.
    m_sshd.put(QStringLiteral("full1/keep"), "k");
    m_sshd.put(QStringLiteral("full2/keep"), "k");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store->flash(QString());

    // One question names how many; 取消 keeps them all.
    store->setRemoteSelection({c, a, empty});
    m_fixture->dialogs().confirms.push_back(false);
    store->deleteRemote();
    QCOMPARE(m_fixture->dialogs().asked.last(), QStringLiteral("删除 3 项？"));
    QVERIFY(!store->busy());
    // Four files and three folders, 7 entries in all, are still listed after the refusal.
    QCOMPARE(m_fixture->remoteNames().size(), 7);

    m_fixture->dialogs().confirms.push_back(true);
    store->deleteRemote();
    QCOMPARE(m_fixture->dialogs().confirmActions.last(), QStringLiteral("删除"));
    QVERIFY(store->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    // Of the 7 entries the three selected ones are gone, which leaves 4: the folders first, then
    // the files.
    QCOMPARE(m_fixture->remoteNames(), (QStringList{QStringLiteral("full1"), QStringLiteral("full2"),
                                                    QStringLiteral("b.txt"), QStringLiteral("d.txt")}));
    QVERIFY(store->remoteSelection().isEmpty());
    QVERIFY(store->toast().isEmpty());

    // The entries the server refuses stay; the others go. The first refusal
    // shows as for one entry, with how many others failed too.
    store->setRemoteSelection({full.at(0), b, full.at(1), d});
    m_fixture->dialogs().confirms.push_back(true);
    store->deleteRemote();
    QCOMPARE(m_fixture->dialogs().asked.last(), QStringLiteral("删除 4 项？"));
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QCOMPARE(m_fixture->remoteNames(), (QStringList{QStringLiteral("full1"), QStringLiteral("full2")}));
    const QString toast = store->toast();
    // Two of the four entries are refused. One is reported in full, so the count of others is 2 -
    // 1 = 1.
    QVERIFY2(toast.endsWith(QStringLiteral("；另有 1 项也未能删除")), qPrintable(toast));
    // The selection is a set without a fixed order, so either folder may be the first to be
    // refused.
    QVERIFY2(toast.startsWith(QStringLiteral("删除 ") + full.at(0) + QStringLiteral(" 失败：")) ||
                 toast.startsWith(QStringLiteral("删除 ") + full.at(1) + QStringLiteral(" 失败：")),
             qPrintable(toast));
    for (const QString& folder : full)
        QVERIFY(QFile::exists(m_sshd.localPath(folder + QStringLiteral("/keep"))));
}

void TestStoreScenarios::renameRules_data()
{
    // The toast column says only whether a toast is expected; its wording is not compared.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("toast");
    QTest::newRow("renamed") << QStringLiteral(" b.txt ")
                             << QStringList{QStringLiteral("b.txt"), QStringLiteral("taken")} << false;
    // Once trimmed, the answer equals the current name. That is not an error: the listing stays as
    // it was and no toast appears.
    QTest::newRow("unchanged") << QStringLiteral("a.txt  ")
                               << QStringList{QStringLiteral("a.txt"), QStringLiteral("taken")} << false;
    // The name belongs to another file. The server refuses the rename, so both files must stay and
    // the user must be told.
    QTest::newRow("refused by server")
        << QStringLiteral("taken") << QStringList{QStringLiteral("a.txt"), QStringLiteral("taken")} << true;
}

void TestStoreScenarios::renameRules()
{
    QFETCH(QString, answer);
    const QString a = m_sshd.put(QStringLiteral("a.txt"), "a");
    m_sshd.put(QStringLiteral("taken"), "t");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    // The toast left by connecting would make the rows that expect none fail, so it is cleared
    // first.
    store->flash(QString());
    store->setRemoteSelection({a});
    m_fixture->dialogs().prompts.push_back(answer);
    store->renameRemote();
    QCOMPARE(m_fixture->dialogs().asked.last(), QStringLiteral("重命名|新名称|a.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    // QTEST compares with the named column of the current row, which is why listed and toast are
    // not fetched above.
    QTEST(m_fixture->remoteNames(), "listed");
    QTEST(!store->toast().isEmpty(), "toast");
    QVERIFY(store->connected());
}

void TestStoreScenarios::typedNamesArePlainNames_data()
{
    // The two flags choose one of four commands: new folder or rename, on the local or the remote
    // side. With four names for each, that makes 2 * 2 * 4 = 16 rows.
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("toast");
    const QString slash = QStringLiteral("名称里不能有 /");
    const QString dots = QStringLiteral("名称不能是 . 或 ..");
    for (const bool remote : {false, true}) {
        for (const bool rename : {false, true}) {
            const auto row = [&](const char* name, const QString& answer, const QString& toast) {
                QTest::addRow("%s %s, %s", remote ? "remote" : "local", rename ? "rename" : "folder", name)
                    << remote << rename << answer << toast;
            };
            // The folder inner exists on both sides, so "inner/x" would be a usable path. Only the
            // check of the name itself can stop it.
            row("into a folder", QStringLiteral("inner/x"), slash);
            row("slash at the end", QStringLiteral("x/"), slash);
            row("dot", QStringLiteral("."), dots);
            row("dot dot", QStringLiteral(".."), dots);
        }
    }
}

// A name typed for a new folder or a rename names one entry of the folder
// shown: one that is a path is refused with its own message, before
// anything is asked of the server or the disk.
void TestStoreScenarios::typedNamesArePlainNames()
{
    QFETCH(bool, remote);
    QFETCH(bool, rename);
    QFETCH(QString, answer);
    m_sshd.makeFolder(QStringLiteral("inner"));
    const QString onRemote = m_sshd.put(QStringLiteral("a.txt"), "a");
    m_fixture->local().folder(QStringLiteral("inner"));
    const QString onLocal = m_fixture->local().file(QStringLiteral("a.txt"), "a");
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store->flash(QString());
    // Taken after connecting and before the command, so any entry added, renamed or lost by the
    // command shows up as a difference.
    const QStringList remoteBefore = m_fixture->remoteNames();
    const QStringList localBefore = m_fixture->localNames();
    m_fixture->dialogs().prompts.push_back(answer);
    if (remote && rename) {
        store->setRemoteSelection({onRemote});
        store->renameRemote();
    } else if (remote) {
        store->makeRemoteFolder();
    } else if (rename) {
        store->setLocalSelection({onLocal});
        store->renameLocal();
    } else {
        store->makeLocalFolder();
    }
    // Compared without waiting: the name is refused inside the call itself, so the toast is
    // already set and no remote work has begun.
    QTEST(store->toast(), "toast");
    QVERIFY(!store->busy());
    QCOMPARE(m_fixture->remoteNames(), remoteBefore);
    QCOMPARE(m_fixture->localNames(), localBefore);
    // The listings above cover only the folder shown. An entry made in or moved to inner would be
    // missed there, so inner is checked on disk on both sides.
    QVERIFY(
        QDir(m_sshd.localPath(RemoteItem::join(m_sshd.remoteFolder(), QStringLiteral("inner")))).isEmpty());
    QVERIFY(QDir(m_fixture->local().filePath(QStringLiteral("inner"))).isEmpty());
}

void TestStoreScenarios::uploadsRunAtOnceNewestFirst()
{
    const QByteArray big = randomBytes(4 << 20);
    m_fixture->local().file(QStringLiteral("A"), big);
    m_fixture->local().file(QStringLiteral("B"), "bb");
    m_fixture->local().file(QStringLiteral("C"), "ccc");
    m_fixture->local().folder(QStringLiteral("folder"));
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    // Selects all four local entries, the folder included.
    QSet<QString> all;
    for (const LocalItem& item : store->localItems())
        all.insert(item.id());
    store->setLocalSelection(all);
    // A list kept only from what Store says changed: its rows must match.
    QList<TransferJob> mirror;
    // A new job is expected at row 0, hence first() and prepend(). If Store added it elsewhere,
    // the mirror would differ in the comparison at the end.
    QObject::connect(store, &Store::transferAdded, store,
                     [&] { mirror.prepend(store->transfers().first()); });
    QObject::connect(store, &Store::transferChanged, store,
                     [&](int row) { mirror[row] = store->transfers().at(row); });

    store->uploadSelected();
    // Four entries are selected but only three jobs appear: the folder is passed over without
    // stopping the files. All three are already running when the call returns.
    QCOMPARE(store->transfers().size(), 3);
    QStringList names;
    for (const TransferJob& job : store->transfers()) {
        names << job.name;
        QCOMPARE(job.state, TransferState::running);
        QCOMPARE(job.kind, TransferKind::upload);
        QCOMPARE(job.message(), QStringLiteral("上传中"));
    }
    // The jobs were started in the order A, B, C, and each new one goes to the front of the list.
    QCOMPARE(names, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(store->transfers().cbegin(), store->transfers().cend(),
                                         [](const TransferJob& j) { return j.state == TransferState::done; }),
                             60000);
    QCOMPARE(mirror.size(), store->transfers().size());
    for (qsizetype row = 0; row < mirror.size(); ++row) {
        QCOMPARE(mirror[row].id, store->transfers()[row].id);
        QCOMPARE(mirror[row].state, store->transfers()[row].state);
        QCOMPARE(mirror[row].doneBytes, store->transfers()[row].doneBytes);
    }
    // Row 2 is the oldest job, the upload of A with its 4 MiB (4 << 20 bytes).
    const TransferJob& jobA = store->transfers().at(2);
    QCOMPARE(jobA.doneBytes, big.size());
    QCOMPARE(jobA.totalBytes, big.size());
    QCOMPARE(jobA.message(), QStringLiteral("完成"));
    QFile uploaded(m_sshd.localPath(m_sshd.remoteFolder() + QStringLiteral("/A")));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QCOMPARE(uploaded.readAll(), big);
    // The listing that follows the uploads shows them.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->remoteNames(),
                              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
                              30000);
    QVERIFY(store->toast() != QStringLiteral("先在本地选文件"));
}

void TestStoreScenarios::transferredBytesAndEmptyFiles()
{
    m_sshd.put(QStringLiteral("empty.bin"), QByteArray());
    m_fixture->local().file(QStringLiteral("local-empty"), QByteArray());
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store->enqueueDownload(store->remoteItems().first());
    store->enqueueUpload(store->localItems().first());
    // Built by hand with a size of 7 for a file that the server does not have, so the failure can
    // come only from the transfer.
    store->enqueueDownload(RemoteItem{QStringLiteral("missing"), QStringLiteral("/missing"), false, 7, {}});
    QTRY_VERIFY_WITH_TIMEOUT(
        std::none_of(store->transfers().cbegin(), store->transfers().cend(),
                     [](const TransferJob& j) { return j.state == TransferState::running; }),
        60000);
    // The newest job is first, so the rows are in reverse order of the three calls above.
    const TransferJob& missing = store->transfers().at(0);
    const TransferJob& upload = store->transfers().at(1);
    const TransferJob& download = store->transfers().at(2);
    QCOMPARE(download.state, TransferState::done);
    QCOMPARE(download.doneBytes, 0);
    // For an empty file a download reports a total of 1 and an upload a total of 0, both with 0
    // bytes done. Code that divides by the total must allow for the 0.
    QCOMPARE(download.totalBytes, 1);
    QCOMPARE(upload.state, TransferState::done);
    QCOMPARE(upload.doneBytes, 0);
    QCOMPARE(upload.totalBytes, 0);
    QCOMPARE(missing.state, TransferState::failed);
    QCOMPARE(missing.doneBytes, 0);
    // The failed job keeps the size given by its entry as the total, although nothing was
    // transferred.
    QCOMPARE(missing.totalBytes, 7);
    QVERIFY(!missing.message().isEmpty());
    // An empty remote file still yields a local file, while the failed download leaves none under
    // its name.
    QVERIFY(QFile::exists(m_fixture->local().filePath(QStringLiteral("empty.bin"))));
    QVERIFY(!QFile::exists(m_fixture->local().filePath(QStringLiteral("missing"))));
    // A failed transfer shows no toast.
    QVERIFY(store->toast() != missing.message());
}

void TestStoreScenarios::downloadLandsWhereRequested()
{
    const QByteArray bytes = randomBytes(8 << 20);
    m_sshd.put(QStringLiteral("big.bin"), bytes);
    m_fixture->local().folder(QStringLiteral("elsewhere"));
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    store->setRemoteSelection({store->remoteItems().first().path});
    // The target folder is settled by this call. Opening another folder afterwards must not
    // redirect the running download.
    store->downloadSelected();
    store->openLocal(store->localItems().first()); // the folder shown changes at once
    QTRY_COMPARE_WITH_TIMEOUT(store->transfers().first().state, TransferState::done, 60000);
    QFile landed(m_fixture->local().filePath(QStringLiteral("big.bin")));
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QCOMPARE(sha256(landed.readAll()), sha256(bytes));
    QVERIFY(!QFile::exists(m_fixture->local().filePath(QStringLiteral("elsewhere/big.bin"))));
    // The folder shown did change, so the file did not land in the old one merely because
    // openLocal had no effect.
    QCOMPARE(store->localURL().toLocalFile(), m_fixture->local().filePath(QStringLiteral("elsewhere")));
}

void TestStoreScenarios::disconnectWhileTransfersRun()
{
    // Eight files of 16 MiB (16 << 20 bytes) each, 128 MiB together.
    QByteArray bytes = randomBytes(16 << 20);
    for (int i = 0; i < 8; ++i)
        m_sshd.put(QStringLiteral("f%1.bin").arg(i), bytes);
    Store* const store = &m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    for (const RemoteItem& item : store->remoteItems())
        store->enqueueDownload(item);
    // A listing is requested as well, so the disconnect meets both transfers and a remote command.
    store->refreshRemote();
    store->disconnect();
    // Any end state is accepted, because how far each download gets before the disconnect depends
    // on timing. What must not happen is a job that stays running.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::none_of(store->transfers().cbegin(), store->transfers().cend(),
                     [](const TransferJob& j) { return j.state == TransferState::running; }),
        60000);
    QTRY_COMPARE_WITH_TIMEOUT(store->status(), QStringLiteral("未连接"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 30000);
    QVERIFY(!store->connected());
    // Every file is either whole or absent; nothing else is left behind.
    for (const QString& name : m_fixture->localNames()) {
        // A partial file under some other name would fail this check, and one under its final name
        // would fail the size check below.
        QVERIFY2(name.startsWith(QLatin1Char('f')) && name.endsWith(QStringLiteral(".bin")),
                 qPrintable(name));
        QFile file(m_fixture->local().filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), bytes.size());
    }
    for (const TransferJob& job : store->transfers()) {
        // A job that was cut off has to say why; one that had finished in time needs no reason.
        if (job.state == TransferState::failed)
            QVERIFY(!job.message().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestStoreScenarios)
#include "tst_storescenarios.moc"
