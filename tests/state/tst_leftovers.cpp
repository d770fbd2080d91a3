#include "CutProxy.h"
#include "ScriptedSftpServer.h"
#include "StoreSuite.h"
#include "TestFiles.h"
#include "TestSettings.h"

#include "state/saved/SavedQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>
#include <optional>

#include <sys/stat.h>

// What cuts, crashes and edited queue files leave behind, through Store
// against real servers: no hidden file on the server that nothing names, no
// finished copy that runs again after a crash, and no file under a Pelinor
// name that Pelinor did not make removed or gone on from.
class TestLeftovers final : public StoreSuite {
    Q_OBJECT

public:
    TestLeftovers() : StoreSuite(RemoteFolder::emptied) {}

private Q_SLOTS:
    void cutBeforeTheOpenIsAnsweredLeavesNoHiddenFile_data();
    void cutBeforeTheOpenIsAnsweredLeavesNoHiddenFile();
    void finishedCopyIsNotRepeatedAfterACrash_data();
    void finishedCopyIsNotRepeatedAfterACrash();
    void strayIsRemovedOnlyWhereItIsPelinors_data();
    void strayIsRemovedOnlyWhereItIsPelinors();
    void localPartialIsUsedOnlyWhereItIsPelinors_data();
    void localPartialIsUsedOnlyWhereItIsPelinors();

private:
    // A site of server reached through proxy.
    static Site siteThrough(const TestServer& server, const CutProxy& proxy)
    {
        Site site = server.site();
        site.port = proxy.port();
        return site;
    }
};

namespace {

// The entries of folder, hidden ones too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The queue file holding copies, as Store writes it; without the partial
// files' stamps where unstamped, as a version before them wrote it.
void writeQueue(const QList<SavedCopy>& copies, bool unstamped = false)
{
    QByteArray bytes = SavedQueue::encode(copies);
    if (unstamped) {
        QJsonObject file = QJsonDocument::fromJson(bytes).object();
        QJsonArray list = file.value(QStringLiteral("copies")).toArray();
        for (qsizetype n = 0; n < list.size(); ++n) {
            QJsonObject copy = list.at(n).toObject();
            QJsonObject partial = copy.value(QStringLiteral("partial")).toObject();
            partial.remove(QStringLiteral("stamp"));
            copy.insert(QStringLiteral("partial"), partial);
            list.replace(n, copy);
        }
        file.insert(QStringLiteral("copies"), list);
        bytes = QJsonDocument(file).toJson(QJsonDocument::Compact);
    }
    QDir().mkpath(QFileInfo(TestSettings::queueFilePath()).absolutePath());
    writeFile(TestSettings::queueFilePath(), bytes);
}

// A file's modification time in seconds, and in nanoseconds, and its inode.
qint64 modifiedSeconds(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

struct stat statOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return info;
}

qint64 modifiedNanoseconds(const QString& path)
{
    const struct stat info = statOf(path);
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

void TestLeftovers::cutBeforeTheOpenIsAnsweredLeavesNoHiddenFile_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("cutAt"); // the OPENs for writing answered by a cut
    QTest::newRow("one file") << 1 << QStringLiteral("1");
    QTest::newRow("many files, five cuts") << 40 << QStringLiteral("3,9,17,26,34");
}

void TestLeftovers::cutBeforeTheOpenIsAnsweredLeavesNoHiddenFile()
{
    QFETCH(int, files);
    QFETCH(QString, cutAt);
    // The server makes the hidden file, then the link drops before the OPEN
    // is answered: the record names the file already, so the copy's next
    // attempt goes on from it or removes it.
    ScriptedSftpServer server({QStringLiteral("--cut-at-opens"), cutAt});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    QStringList names;
    for (int n = 0; n < files; ++n) {
        names << QStringLiteral("f%1.bin").arg(n, 3, 10, QLatin1Char('0'));
        m_fixture->local().file(names.last(), randomBytes(64 << 10, quint32(n)));
    }
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());
    store.refreshLocal();
    QTRY_COMPARE_WITH_TIMEOUT(store.localItems().size(), files, 10000);
    for (const LocalItem& item : store.localItems())
        store.enqueueUpload(item);
    QVERIFY(m_fixture->waitForTransfers(300000));
    for (const TransferJob& job : store.transfers())
        QVERIFY2(job.state == TransferState::done, qPrintable(job.name + QLatin1Char(' ') + job.message()));
    QVERIFY2(store.log().lines().filter(QStringLiteral("中断，等待重新连接")).size() >= 1,
             "no copy was cut off");
    QCOMPARE(entriesOf(server.localPath(QStringLiteral("/"))), names);
    for (int n = 0; n < files; ++n)
        QCOMPARE(fileBytes(server.localPath(QLatin1Char('/') + names.at(n))),
                 randomBytes(64 << 10, quint32(n)));
}

void TestLeftovers::finishedCopyIsNotRepeatedAfterACrash_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

void TestLeftovers::finishedCopyIsNotRepeatedAfterACrash()
{
    QFETCH(bool, upload);
    // Slow requests: the copy runs long enough for the queue file to list it.
    ScriptedSftpServer server(
        {QStringLiteral("--slow-ms"), QStringLiteral("100"), QStringLiteral("--slow-writes")});
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    const QByteArray bytes = randomBytes(4 << 20, 21);
    if (upload)
        m_fixture->local().file(QStringLiteral("big.bin"), bytes);
    else
        server.put(QStringLiteral("big.bin"), bytes);
    Store& store = m_fixture->open(server.site(), server.password());
    QVERIFY(m_fixture->connect());

    // The queue file as a process killed the moment the row shows done
    // would leave it; and whether it listed the copy while it ran.
    bool listedWhileRunning = false;
    std::optional<QByteArray> atDone;
    connect(&store, &Store::transferChanged, this, [&](int row) {
        const TransferJob& job = store.transfers().at(row);
        const QByteArray now = fileBytes(TestSettings::queueFilePath());
        if (job.state == TransferState::running)
            listedWhileRunning = listedWhileRunning || now.contains(job.id.toUtf8());
        else if (job.state == TransferState::done && !atDone)
            atDone = now;
    });
    if (upload) {
        store.refreshLocal();
        QTRY_COMPARE_WITH_TIMEOUT(store.localItems().size(), 1, 10000);
        store.enqueueUpload(store.localItems().first());
    } else {
        store.enqueueDownload(store.remoteItems().first());
    }
    QVERIFY(m_fixture->waitForTransfers());
    QVERIFY2(store.transfers().first().state == TransferState::done,
             qPrintable(store.transfers().first().message()));
    QVERIFY2(listedWhileRunning, "the copy ended before the queue file listed it");
    QVERIFY(atDone);

    // The window goes without its last write, as in a crash: the next start
    // has nothing to run again.
    m_fixture->close();
    writeFile(TestSettings::queueFilePath(), *atDone);
    Store& next = m_fixture->open(server.site(), server.password());
    QCOMPARE(next.transfers().size(), 0);
    const QString copy = upload ? server.localPath(QStringLiteral("/big.bin"))
                                : m_fixture->local().filePath(QStringLiteral("big.bin"));
    QCOMPARE(sha256(fileBytes(copy)), sha256(bytes));
    QCOMPARE(entriesOf(server.localPath(QStringLiteral("/"))), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(m_fixture->localNames(), QStringList{QStringLiteral("big.bin")});
}

void TestLeftovers::strayIsRemovedOnlyWhereItIsPelinors_data()
{
    QTest::addColumn<QString>("where");  // the stray's folder, under the remote folder
    QTest::addColumn<int>("olderBy");    // seconds the file is older than its stamp says
    QTest::addColumn<bool>("unstamped"); // the queue file written before stamps
    QTest::newRow("in another folder") << QStringLiteral("other") << 0 << false;
    QTest::newRow("older than stamped") << QString() << 3600 << false;
    QTest::newRow("recorded without a stamp") << QString() << 0 << true;
}

void TestLeftovers::strayIsRemovedOnlyWhereItIsPelinors()
{
    QFETCH(QString, where);
    QFETCH(int, olderBy);
    QFETCH(bool, unstamped);
    // A cancelled upload's hidden file waits in the queue file for the next
    // connection to its site. The file under the name the queue file gives
    // was not made by Pelinor: it stays. Beside it, one that matches its
    // record goes, and tells that the strays have been seen to.
    const Site site = m_sshd.site();
    const QString folder = m_sshd.remoteFolder();
    const QString strangerFolder = where.isEmpty() ? folder : m_sshd.makeFolder(where);
    const QString stranger = strangerFolder + QStringLiteral("/.pelinor-0.part");
    const QString own = folder + QStringLiteral("/.pelinor-1.part");
    m_sshd.put(where.isEmpty() ? QStringLiteral(".pelinor-0.part")
                               : where + QStringLiteral("/.pelinor-0.part"),
               "the user's own bytes");
    m_sshd.put(QStringLiteral(".pelinor-1.part"), "a hidden file Pelinor made");
    const QDateTime made = QDateTime::currentDateTime().addSecs(-60);
    setModified(m_sshd.localPath(stranger), made.addSecs(-olderBy));
    setModified(m_sshd.localPath(own), made);
    const auto stray = [&](const QString& temporary) {
        SavedCopy copy{QString(),
                       {TransferKind::upload, QStringLiteral("a.txt"),
                        m_fixture->local().filePath(QStringLiteral("a.txt")),
                        folder + QStringLiteral("/a.txt"), 100, site.id},
                       true};
        copy.order.resume->set(ResumePoint{temporary, 0, 100, 1'700'000'000, false,
                                           PartialStamp{folder, 0, made.toSecsSinceEpoch(), -1}});
        return copy;
    };
    writeQueue({stray(stranger), stray(own)}, unstamped);

    m_fixture->open(site, m_sshd.password());
    QVERIFY(m_fixture->connect());
    if (unstamped) {
        // Neither names a file known to be Pelinor's: nothing goes.
        QTRY_VERIFY_WITH_TIMEOUT(!fileBytes(TestSettings::queueFilePath()).contains("pelinor-"), 10000);
        QVERIFY(QFile::exists(m_sshd.localPath(own)));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_sshd.localPath(own)), 10000);
    }
    QCOMPARE(fileBytes(m_sshd.localPath(stranger)), QByteArray("the user's own bytes"));
}

void TestLeftovers::localPartialIsUsedOnlyWhereItIsPelinors_data()
{
    QTest::addColumn<QString>("partial"); // what the paused copy's record says of its partial file
    QTest::addColumn<bool>("resumes");
    QTest::newRow("Pelinor's own, as stamped") << QStringLiteral("own") << true;
    QTest::newRow("another file under its name") << QStringLiteral("replaced") << false;
    QTest::newRow("older than stamped") << QStringLiteral("older") << false;
    QTest::newRow("recorded without a stamp") << QStringLiteral("unstamped") << false;
}

void TestLeftovers::localPartialIsUsedOnlyWhereItIsPelinors()
{
    QFETCH(QString, partial);
    QFETCH(bool, resumes);
    constexpr qint64 size = 8 << 20;
    constexpr qint64 whole = 4 << 20;
    const QByteArray bytes = randomBytes(size, 22);
    m_sshd.put(QStringLiteral("big.bin"), bytes);
    CutProxy proxy(m_sshd.port(), CutProxy::Direction::down, std::numeric_limits<qint64>::max(), 0);
    QVERIFY(proxy.start());
    const Site site = siteThrough(m_sshd, proxy);

    // A paused download whose partial file holds the right first bytes; its
    // record says which file that is, and the file there is that one or not.
    const QString temporary = m_fixture->local().filePath(QStringLiteral(".pelinor-a1B2c3.part"));
    writeFile(temporary, bytes.left(whole));
    const QString made = m_fixture->local().filePath(QStringLiteral("made-by-pelinor"));
    if (partial == QLatin1String("replaced")) {
        // Pelinor's file moved away (its inode stays taken); another took its name.
        QVERIFY(QFile::rename(temporary, made));
        writeFile(temporary, bytes.left(whole));
    }
    const struct stat recorded = statOf(partial == QLatin1String("replaced") ? made : temporary);
    qint64 stampTime = qint64(recorded.st_mtim.tv_sec) * 1'000'000'000 + recorded.st_mtim.tv_nsec;
    if (partial == QLatin1String("older"))
        stampTime = modifiedNanoseconds(temporary) + qint64(10) * 1'000'000'000;
    SavedCopy copy{QStringLiteral("job-1"),
                   {TransferKind::download, QStringLiteral("big.bin"),
                    m_sshd.remoteFolder() + QStringLiteral("/big.bin"),
                    m_fixture->local().filePath(QStringLiteral("big.bin")), size, site.id}};
    copy.order.resume->set(
        ResumePoint{temporary, whole, size, modifiedSeconds(onServer(QStringLiteral("big.bin"))), false,
                    PartialStamp{m_fixture->local().path(), whole, stampTime, qint64(recorded.st_ino)}});
    writeQueue({copy}, partial == QLatin1String("unstamped"));

    Store& store = m_fixture->open(site, m_sshd.password());
    QCOMPARE(store.transfers().size(), 1);
    QVERIFY(m_fixture->connect());
    store.continueTransfer(store.transfers().first().id);
    QVERIFY(m_fixture->waitForTransfers());
    const TransferJob& done = store.transfers().first();
    QVERIFY2(done.state == TransferState::done, qPrintable(done.message()));
    QCOMPARE(sha256(fileBytes(m_fixture->local().filePath(QStringLiteral("big.bin")))), sha256(bytes));
    store.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.ended(), 1, 30000);
    const qint64 carried = proxy.forwardedDown();
    if (resumes) {
        // Only what was missing travelled; the partial file became the copy.
        QVERIFY2(carried < size - whole + (1 << 20), qPrintable(QString::number(carried)));
        QVERIFY(!QFile::exists(temporary));
    } else {
        // Begun from byte 0; the file under the name is left as it was.
        QVERIFY2(carried >= size, qPrintable(QString::number(carried)));
        QCOMPARE(fileBytes(temporary), bytes.left(whole));
    }
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
