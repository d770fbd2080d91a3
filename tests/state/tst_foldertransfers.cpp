/*
 * Builds small trees locally or on the server, moves them with Store's uploadEntries or
 * downloadEntries, waits for the transfer rows to finish and compares what arrived with what was
 * made. The server's folder is reached through ordinary file paths, so the same helpers inspect
 * either side. Sources are laid out first, then connected() opens the fixture's Store and connects
 * it. Rows are checked along with files, because the folder's row carries the count of skipped
 * links. Conflict answers are queued before the transfer starts, and teardown checks that none is
 * left over.
 */
#include "StoreSuite.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

Q_DECLARE_METATYPE(ConflictAnswer)

// Folder transfers and drops through Store against a real sshd: whole trees
// both ways, byte for byte, links left out; conflicts asked once per move.
class TestFolderTransfers final : public StoreSuite {
    Q_OBJECT

public:
    TestFolderTransfers() : StoreSuite(RemoteFolder::fresh) {}

private Q_SLOTS:
    void treeBothWays();
    void chosenLinkIsFollowed_data();
    void chosenLinkIsFollowed();
    void conflicts_data();
    void conflicts();

private:
    Store& connected();

    void tearDownTest() override;
};

namespace {

// Every entry below root by its relative path: a file's SHA-256, "folder",
// or "link" (links are listed, not followed).
QMap<QString, QByteArray> treeContents(const QString& root)
{
    QMap<QString, QByteArray> contents;
    const QDir base(root);
    // Hidden and System bring in dot files and broken links, so a stray temporary file or a copied
    // link makes a comparison fail instead of going unnoticed. Subdirectories alone does not
    // descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        // Must come before isDir(), which follows links and would list a link to a folder as
        // "folder".
        if (info.isSymLink())
            contents.insert(relative, "link");
        else if (info.isDir())
            contents.insert(relative, "folder");
        else
            contents.insert(relative, sha256(fileBytes(info.filePath())));
    }
    return contents;
}

// Takes the map by value, so the caller's listing keeps its links. No file can be mistaken for a
// link here: a SHA-256 is longer than the four bytes of "link".
QMap<QString, QByteArray> withoutLinks(QMap<QString, QByteArray> contents)
{
    contents.removeIf([](const auto& entry) { return entry.value() == "link"; });
    return contents;
}

// "name=bytes" for each file directly in folder, sorted.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    // Sorting by name puts "a (1).txt" before "a.txt", as a space sorts before a dot; the expected
    // lists in conflicts_data() are written in that order. Hidden files are not listed.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries)
        files << entry.fileName() + QLatin1Char('=') + QString::fromUtf8(fileBytes(entry.filePath()));
    return files;
}

// False for an empty list, so a wait cannot succeed before a row exists. One job that ends in any
// other state keeps it false, and the wait around it then runs into its timeout.
bool allDone(const Store& store)
{
    const QList<TransferJob>& jobs = store.transfers();
    return !jobs.isEmpty() && std::all_of(jobs.cbegin(), jobs.cend(), [](const TransferJob& j) {
        return j.state == TransferState::done;
    });
}

} // namespace

void TestFolderTransfers::tearDownTest()
{
    // An answer still queued means fewer questions were asked than the test scripted. Tests that
    // script none pass with an empty queue.
    QVERIFY(m_fixture->dialogs().conflicts.empty());
}

// Ends the whole program if the connection fails: QVERIFY returns without a value, which a
// function returning a reference cannot do.
Store& TestFolderTransfers::connected()
{
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    if (!m_fixture->connect())
        qFatal("cannot connect: %s", qPrintable(store.status()));
    return store;
}

void TestFolderTransfers::treeBothWays()
{
    const TestFolder& local = m_fixture->local();
    local.file(QStringLiteral("tree/zero"));
    local.file(QStringLiteral("tree/one"), "1");
    // Three bytes over 1 MiB, so the file ends in a partial block for any power-of-two block size
    // above 1.
    local.file(QStringLiteral("tree/sub/deep/big.bin"), randomBytes((1 << 20) + 3));
    local.file(QStringLiteral("tree/sub/.hidden"), "hidden");
    local.folder(QStringLiteral("tree/empty"));
    local.file(QStringLiteral("outside/secret.txt"), "secret");
    // Two links out of the tree, one to a folder and one to a file; they are the 2 skipped entries
    // in the upload's message.
    QVERIFY(
        QFile::link(local.filePath(QStringLiteral("outside")), local.filePath(QStringLiteral("tree/link"))));
    QVERIFY(QFile::link(local.filePath(QStringLiteral("outside/secret.txt")),
                        local.filePath(QStringLiteral("tree/sub/filelink"))));
    Store& store = connected();

    store.uploadEntries({local.filePath(QStringLiteral("tree"))}, store.remotePath());
    QCOMPARE(store.transfers().size(), 1); // the folder's row, at once
    QTRY_VERIFY_WITH_TIMEOUT(allDone(store), 60000);
    // Its files above it, in walking order, then the folder's own total.
    QCOMPARE(store.transfers().size(), 5);
    const TransferJob& folder = store.transfers().last();
    QCOMPARE(folder.name, QStringLiteral("tree/"));
    QCOMPARE(folder.message(), QStringLiteral("完成 4 个文件，跳过 2 个链接或特殊文件"));
    // 1048579 for big.bin, 1 for "one" and 6 for ".hidden" make 1048586; "zero" adds nothing, and
    // neither do the links.
    QCOMPARE(folder.doneBytes, (1 << 20) + 3 + 1 + 6);
    QCOMPARE(store.transfers().first().name, QStringLiteral("tree/one"));
    const QMap<QString, QByteArray> sent = withoutLinks(treeContents(local.filePath(QStringLiteral("tree"))));
    // Makes sure the listing holds the empty folder, so that the comparison below proves it was
    // created on the server too.
    QCOMPARE(sent.value(QStringLiteral("empty")), QByteArray("folder"));
    QCOMPARE(treeContents(onServer(QStringLiteral("tree"))), sent);

    // Back down, with a link on the server that points out of the tree.
    m_sshd.makeFolder(QStringLiteral("outside"));
    m_sshd.put(QStringLiteral("outside/secret.txt"), "secret");
    QVERIFY(QFile::link(onServer(QStringLiteral("outside")), onServer(QStringLiteral("tree/sub/away"))));
    const QString back = local.folder(QStringLiteral("back"));
    store.downloadEntries({remote(QStringLiteral("tree"))}, back);
    // New rows go in front: before this call the first row was "tree/one". Seeing the folder's row
    // here also shows that the wait below cannot pass on the finished upload rows alone.
    QCOMPARE(store.transfers().first().name, QStringLiteral("tree/"));
    QTRY_VERIFY_WITH_TIMEOUT(allDone(store), 60000);
    QCOMPARE(store.transfers().size(), 10);
    // The download's four files are rows 0 to 3 and its folder is row 4; the upload's five rows
    // follow, 10 in all. Only "away" is skipped, since the upload left its links behind.
    QCOMPARE(store.transfers().at(4).message(), QStringLiteral("完成 4 个文件，跳过 1 个链接或特殊文件"));
    // Had "away" been followed, sub/away/secret.txt would be an extra entry here.
    QCOMPARE(treeContents(back + QStringLiteral("/tree")), sent);
}

void TestFolderTransfers::chosenLinkIsFollowed_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFolderTransfers::chosenLinkIsFollowed()
{
    // The link the user chose is copied as the folder it points to; a link inside it is still skipped.
    QFETCH(bool, upload);
    const TestFolder& local = m_fixture->local();
    const QString target = local.folder(QStringLiteral("target"));
    if (upload) {
        local.file(QStringLiteral("real/f.txt"), "followed");
        local.folder(QStringLiteral("elsewhere"));
        QVERIFY(
            QFile::link(local.filePath(QStringLiteral("real")), local.filePath(QStringLiteral("chosen"))));
        QVERIFY(QFile::link(local.filePath(QStringLiteral("elsewhere")),
                            local.filePath(QStringLiteral("real/inner"))));
    } else {
        m_sshd.makeFolder(QStringLiteral("real"));
        m_sshd.makeFolder(QStringLiteral("elsewhere"));
        m_sshd.put(QStringLiteral("real/f.txt"), "followed");
        QVERIFY(QFile::link(onServer(QStringLiteral("real")), onServer(QStringLiteral("chosen"))));
        QVERIFY(QFile::link(onServer(QStringLiteral("elsewhere")), onServer(QStringLiteral("real/inner"))));
    }
    Store& store = connected();
    if (upload)
        store.uploadEntries({local.filePath(QStringLiteral("chosen"))}, store.remotePath());
    else
        store.downloadEntries({remote(QStringLiteral("chosen"))}, target);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(store), 60000);
    const QString copied = upload ? onServer(QStringLiteral("chosen")) : target + QStringLiteral("/chosen");
    // The whole listing is compared, so "inner" may appear neither as a link nor as a folder.
    const QMap<QString, QByteArray> expected{{QStringLiteral("f.txt"), sha256("followed")}};
    QCOMPARE(treeContents(copied), expected);
    QCOMPARE(store.transfers().last().message(), QStringLiteral("完成 1 个文件，跳过 1 个链接或特殊文件"));
}

void TestFolderTransfers::conflicts_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QList<ConflictAnswer>>("answers");
    QTest::addColumn<QStringList>("expected");

    using enum ConflictAction;
    // Nothing at the destination has this name, so n.txt arrives whatever is answered, even when
    // the rest is skipped.
    const QString n = QStringLiteral("n.txt=new n");
    const QStringList overwritten{QStringLiteral("a (1).txt=old a1"), QStringLiteral("a.txt=new a"),
                                  QStringLiteral("b.txt=new b"), n};
    const QStringList skipped{QStringLiteral("a (1).txt=old a1"), QStringLiteral("a.txt=old a"),
                              QStringLiteral("b.txt=old b"), n};
    // The new a.txt becomes "a (2).txt" because "a (1).txt" is already taken; b.txt has no
    // numbered copy yet and becomes "b (1).txt".
    const QStringList bothKept{QStringLiteral("a (1).txt=old a1"), QStringLiteral("a (2).txt=new a"),
                               QStringLiteral("a.txt=old a"),      QStringLiteral("b (1).txt=new b"),
                               QStringLiteral("b.txt=old b"),      n};
    // Six rows for each direction. An answer's second value, when true, covers the conflicts that
    // follow, so those rows script one answer for both a.txt and b.txt.
    for (const bool upload : {true, false}) {
        const char* way = upload ? "upload" : "download";
        QTest::addRow("%s, overwrite each", way)
            << upload << QList<ConflictAnswer>{{overwrite, false}, {overwrite, false}} << overwritten;
        QTest::addRow("%s, skip each", way)
            << upload << QList<ConflictAnswer>{{skip, false}, {skip, false}} << skipped;
        QTest::addRow("%s, keep both each", way)
            << upload << QList<ConflictAnswer>{{keepBoth, false}, {keepBoth, false}} << bothKept;
        QTest::addRow("%s, overwrite the rest", way)
            << upload << QList<ConflictAnswer>{{overwrite, true}} << overwritten;
        QTest::addRow("%s, skip the rest", way) << upload << QList<ConflictAnswer>{{skip, true}} << skipped;
        QTest::addRow("%s, keep both for the rest", way)
            << upload << QList<ConflictAnswer>{{keepBoth, true}} << bothKept;
    }
}

void TestFolderTransfers::conflicts()
{
    QFETCH(bool, upload);
    QFETCH(QList<ConflictAnswer>, answers);
    QFETCH(QStringList, expected);

    // The folder "c" is copied onto one that holds older a.txt and b.txt.
    const TestFolder& local = m_fixture->local();
    const QString destination = local.folder(QStringLiteral("dest"));
    // source and existing swap sides with the direction, so the same files and expected lists
    // serve uploads and downloads.
    const auto source = [&](const QString& name, const QByteArray& bytes) {
        if (upload)
            local.file(QStringLiteral("c/") + name, bytes);
        else
            m_sshd.put(QStringLiteral("c/") + name, bytes);
    };
    const auto existing = [&](const QString& name, const QByteArray& bytes) {
        if (upload)
            m_sshd.put(QStringLiteral("c/") + name, bytes);
        else
            local.file(QStringLiteral("dest/c/") + name, bytes);
    };
    // The server's "c" is made before the helper that writes there runs: source for a download,
    // existing for an upload.
    if (!upload)
        m_sshd.makeFolder(QStringLiteral("c"));
    source(QStringLiteral("a.txt"), "new a");
    source(QStringLiteral("b.txt"), "new b");
    source(QStringLiteral("n.txt"), "new n");
    if (upload)
        m_sshd.makeFolder(QStringLiteral("c"));
    existing(QStringLiteral("a.txt"), "old a");
    existing(QStringLiteral("a (1).txt"), "old a1");
    existing(QStringLiteral("b.txt"), "old b");
    ScriptedDialogs& dialogs = m_fixture->dialogs();
    dialogs.conflicts.assign(answers.cbegin(), answers.cend());
    Store& store = connected();

    if (upload)
        store.uploadEntries({local.filePath(QStringLiteral("c"))}, store.remotePath());
    else
        store.downloadEntries({remote(QStringLiteral("c"))}, destination);
    QVERIFY(m_fixture->waitForTransfers());
    QVERIFY(allDone(store));
    // The number of answers is also the number of questions expected: two when each file is
    // answered, one when the answer covers the rest.
    QCOMPARE(dialogs.conflictsAsked.size(), answers.size());
    // Neither n.txt nor the folder "c" itself may raise a question: a folder that exists already
    // is merged into.
    for (const QString& asked : std::as_const(dialogs.conflictsAsked))
        QVERIFY2(asked == QStringLiteral("c/a.txt") || asked == QStringLiteral("c/b.txt"), qPrintable(asked));
    QCOMPARE(filesIn(upload ? onServer(QStringLiteral("c")) : destination + QStringLiteral("/c")), expected);
}

QTEST_GUILESS_MAIN(TestFolderTransfers)
#include "tst_foldertransfers.moc"
