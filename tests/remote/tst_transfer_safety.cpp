// What a copy may never do to the files around it: write through a
// symbolic link at a download's destination, fetch a file under a name the
// local file system cannot take, or widen a file's permissions; and what an
// upload does where it cannot work beside the file, as `sftp put` does.
#include "Await.h"
#include "SessionFixture.h"
#include "TestFiles.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>

namespace {

quint32 modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint32(info.st_mode) & 07777;
}

} // namespace

Q_DECLARE_METATYPE(UploadResult)

class TestTransferSafety : public QObject, protected SessionFixture {
    Q_OBJECT

    // The remote path of name as messages show it.
    QString chosen(const QString& name) const { return RemoteItem::join(m_session->pwd(), name); }
    void setMode(const QString& name, mode_t mode) const
    {
        QVERIFY(::chmod(QFile::encodeName(remote(name)).constData(), mode) == 0);
    }

private Q_SLOTS:
    void cleanup() { resetAll(); }

    // A link at the destination's name is replaced by the downloaded file;
    // neither its target nor a dangling link's target is written.
    void linkAtDestinationIsReplacedNotFollowed()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("target.txt")), "outside, untouched");
        QVERIFY(
            QFile::link(outside.filePath(QStringLiteral("target.txt")), local(QStringLiteral("link-out"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("new.txt")), local(QStringLiteral("dangling"))));
        m_server->put(QStringLiteral("link-out"), "downloaded 1");
        m_server->put(QStringLiteral("dangling"), "downloaded 2");

        for (const QString& name : {QStringLiteral("link-out"), QStringLiteral("dangling")})
            QCOMPARE(outcome(m_session->download(name, local(name), {})), QString());

        QCOMPARE(fileBytes(outside.filePath(QStringLiteral("target.txt"))), QByteArray("outside, untouched"));
        QVERIFY(!QFile::exists(outside.filePath(QStringLiteral("new.txt"))));
        QVERIFY(!QFileInfo(local(QStringLiteral("link-out"))).isSymLink());
        QCOMPARE(fileBytes(local(QStringLiteral("link-out"))), QByteArray("downloaded 1"));
        QCOMPARE(fileBytes(local(QStringLiteral("dangling"))), QByteArray("downloaded 2"));
        QCOMPARE(localNames(), (QStringList{QStringLiteral("dangling"), QStringLiteral("link-out")}));
    }

    // A name over the file system's limit fails with a clear message before
    // the remote file is even opened, and leaves nothing behind.
    void overlongLocalNameIsRefusedFirst()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        m_server->put(QStringLiteral("a.txt"), "a");
        const QString longName(300, QLatin1Char('y'));
        const QString error = outcome(m_session->download(QStringLiteral("a.txt"), local(longName), {}));
        QVERIFY2(error.contains(QStringLiteral("文件名有 300 字节，超过本地文件系统允许的 255 字节")),
                 qPrintable(error));
        QVERIFY(localNames().isEmpty());
    }

    // An upload that fails on the server leaves the file it was to replace
    // as it was, and no temporary file beside it.
    void failedUploadLeavesTheOldFileWhole()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        // Small, and writable by the server's account.
        const auto disk = mountTmpfs(remote(QStringLiteral("small")), QStringLiteral("size=3m,mode=0777"));
        if (!disk)
            QSKIP("a tmpfs needs root");
        const QByteArray old = randomBytes(1024 * 1024, 7);
        writeFile(remote(QStringLiteral("small/keep.bin")), old);
        writeFile(local(QStringLiteral("new.bin")), randomBytes(8 * 1024 * 1024, 8));

        const QString error = outcome(
            m_session->upload(local(QStringLiteral("new.bin")), QStringLiteral("small/keep.bin"), {}));
        QVERIFY2(!error.isEmpty(), "the upload did not fail");
        // The message names the file chosen, not the hidden one written.
        QVERIFY2(error.contains(chosen(QStringLiteral("small/keep.bin"))) &&
                     !error.contains(QStringLiteral(".pelinor-")),
                 qPrintable(error));
        QVERIFY(fileBytes(remote(QStringLiteral("small/keep.bin"))) == old);
        QCOMPARE(QDir(disk->path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("keep.bin")});
    }

    // OpenSSH's server fails a WRITE to a full disk with a bare "failure":
    // statvfs@openssh.com tells how little is free, and the message says the
    // disk is full, with what was free and what was still to come.
    void fullServerDiskIsNamed()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        const auto disk = mountTmpfs(remote(QStringLiteral("small")), QStringLiteral("size=3m,mode=0777"));
        if (!disk)
            QSKIP("a tmpfs needs root");
        writeFile(local(QStringLiteral("new.bin")), randomBytes(8 * 1024 * 1024, 9));

        const QString error =
            outcome(m_session->upload(local(QStringLiteral("new.bin")), QStringLiteral("small/new.bin"), {}));
        const QRegularExpression said(
            QStringLiteral("^写入 %1 失败：服务器的磁盘空间不足（剩余 [0-9.]+ [KM]?B，还需要 [0-9.]+ MB）$")
                .arg(QRegularExpression::escape(chosen(QStringLiteral("small/new.bin")))));
        QVERIFY2(said.match(error).hasMatch(), qPrintable(error));
        QCOMPARE(QDir(disk->path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The server takes every WRITE but fails the CLOSE, as a delayed write
    // error does: the written file must not take the name.
    void failedCloseLeavesTheOldFileWhole_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("size");
        const QString failClose = QStringLiteral("--fail-close");
        QTest::newRow("small") << Server::AsyncSsh << QStringList{failClose} << 64 * 1024;
        // A server that states its limits takes the file on every channel.
        QTest::newRow("large, on every channel")
            << Server::Raw
            << QStringList{failClose, QStringLiteral("--posix-rename"), QStringLiteral("--max-handles"),
                           QStringLiteral("64")}
            << 12 * 1024 * 1024;
    }
    void failedCloseLeavesTheOldFileWhole()
    {
        QFETCH(Server, server);
        QFETCH(QStringList, arguments);
        QFETCH(int, size);
        CONNECT_OR_SKIP(server, arguments);
        const QByteArray old = randomBytes(1024, 11);
        m_server->put(QStringLiteral("keep.bin"), old);
        writeFile(local(QStringLiteral("new.bin")), randomBytes(size, 12));

        const QString error =
            outcome(m_session->upload(local(QStringLiteral("new.bin")), QStringLiteral("keep.bin"), {}));
        QVERIFY2(error.contains(QStringLiteral("delayed write error")), qPrintable(error));
        QVERIFY(fileBytes(remote(QStringLiteral("keep.bin"))) == old);
        QCOMPARE(QDir(remote(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("keep.bin")});
    }

    // The connection ends in the middle of replacing a file: the old one is
    // still whole.
    void droppedUploadLeavesTheOldFileWhole()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        const QByteArray old = randomBytes(1024 * 1024, 9);
        m_server->put(QStringLiteral("keep.bin"), old);
        writeFile(local(QStringLiteral("new.bin")), randomBytes(64 * 1024 * 1024, 10));
        auto started = std::make_shared<std::atomic<bool>>(false);
        QFuture<UploadResult> upload = m_session->upload(
            local(QStringLiteral("new.bin")), QStringLiteral("keep.bin"), {[started](qint64 done, qint64) {
                if (done > 0)
                    *started = true;
            }});
        QTRY_VERIFY_WITH_TIMEOUT(*started || upload.isFinished(), 60000);
        m_session->disconnect();
        QVERIFY(!outcome(upload).isEmpty());
        QVERIFY(fileBytes(remote(QStringLiteral("keep.bin"))) == old);
    }

    // A folder the user may not add names to, holding a file they may
    // write: the file is overwritten in place and the result says so. A new
    // name there, or a file they may not write, fails naming that file, and
    // the file stays as it was. A file large enough to spread over several
    // channels is no different.
    void lockedFolderIsWrittenInPlace_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("small") << QByteArray("new contents");
        QTest::newRow("spread") << randomBytes(9 << 20, 14);
    }
    void lockedFolderIsWrittenInPlace()
    {
        QFETCH(QByteArray, contents);
        CONNECT_OR_SKIP(Server::Sshd);
        m_server->makeFolder(QStringLiteral("locked"));
        m_server->put(QStringLiteral("locked/open.txt"), "old");
        m_server->put(QStringLiteral("locked/kept.txt"), "kept");
        setMode(QStringLiteral("locked/kept.txt"), 0444);
        setMode(QStringLiteral("locked"), 0555);
        writeFile(local(QStringLiteral("new.txt")), contents);

        QFuture<UploadResult> upload =
            m_session->upload(local(QStringLiteral("new.txt")), QStringLiteral("locked/open.txt"), {});
        QCOMPARE(outcome(upload), QString());
        QCOMPARE(upload.result(), UploadResult::overwrittenInPlace);
        QVERIFY(fileBytes(remote(QStringLiteral("locked/open.txt"))) == contents);

        for (const QString& name : {QStringLiteral("locked/new.txt"), QStringLiteral("locked/kept.txt")}) {
            const QString error = outcome(m_session->upload(local(QStringLiteral("new.txt")), name, {}));
            QCOMPARE(error, QStringLiteral("打开 %1 失败：没有权限（Permission denied）").arg(chosen(name)));
        }
        QCOMPARE(fileBytes(remote(QStringLiteral("locked/kept.txt"))), QByteArray("kept"));
        QCOMPARE(QDir(remote(QStringLiteral("locked")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("kept.txt"), QStringLiteral("open.txt")}));
        setMode(QStringLiteral("locked"), 0755);
    }

    // An upload over a link keeps the link and replaces its target, as
    // `sftp put` does: a whole new file beside a target in a folder open to
    // new names, the target overwritten in place in a locked one, and a
    // dangling link's target made. A file large enough to spread over
    // several channels leaves nothing behind where it first guessed.
    void linkKeepsItsPlaceAndItsTargetIsReplaced_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("lockedFolder");
        QTest::addColumn<UploadResult>("result");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("target beside")
            << QStringLiteral("target.txt") << true << false << UploadResult::written << qsizetype(0);
        QTest::newRow("target in another folder")
            << QStringLiteral("other/target.txt") << true << false << UploadResult::written << qsizetype(0);
        QTest::newRow("target in another folder, spread")
            << QStringLiteral("other/target.txt") << true << false << UploadResult::written
            << qsizetype(9 << 20);
        QTest::newRow("target in a locked folder") << QStringLiteral("other/target.txt") << true << true
                                                   << UploadResult::overwrittenInPlace << qsizetype(0);
        QTest::newRow("dangling") << QStringLiteral("other/made.txt") << false << false
                                  << UploadResult::written << qsizetype(0);
    }
    void linkKeepsItsPlaceAndItsTargetIsReplaced()
    {
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        QFETCH(bool, lockedFolder);
        QFETCH(UploadResult, result);
        QFETCH(qsizetype, size);
        CONNECT_OR_SKIP(Server::Sshd);
        m_server->makeFolder(QStringLiteral("other"));
        if (targetExists)
            m_server->put(target, "old target");
        QVERIFY(QFile::link(target, remote(QStringLiteral("link.txt"))));
        if (lockedFolder)
            setMode(QStringLiteral("other"), 0555);
        const QByteArray contents = size ? randomBytes(size, 13) : QByteArray("new contents");
        writeFile(local(QStringLiteral("new.txt")), contents);

        QFuture<UploadResult> upload =
            m_session->upload(local(QStringLiteral("new.txt")), QStringLiteral("link.txt"), {});
        QCOMPARE(outcome(upload), QString());
        QCOMPARE(upload.result(), result);
        QCOMPARE(QFileInfo(remote(QStringLiteral("link.txt"))).symLinkTarget(),
                 QFileInfo(remote(target)).absoluteFilePath());
        QVERIFY(fileBytes(remote(target)) == contents);
        for (const QString& folder : {QString(), QStringLiteral("other")}) {
            const QStringList names =
                QDir(remote(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            QVERIFY2(names.filter(QStringLiteral(".pelinor-")).isEmpty(), qPrintable(names.join(u' ')));
        }
        setMode(QStringLiteral("other"), 0755);
    }

    // A file replaced keeps its own permission bits.
    void replacedFileKeepsItsPermissions()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        m_server->put(QStringLiteral("shared.txt"), "old");
        QVERIFY(::chmod(QFile::encodeName(remote(QStringLiteral("shared.txt"))).constData(), 0640) == 0);
        writeFile(local(QStringLiteral("shared.txt")), "new");
        QCOMPARE(
            outcome(m_session->upload(local(QStringLiteral("shared.txt")), QStringLiteral("shared.txt"), {})),
            QString());
        QCOMPARE(fileBytes(remote(QStringLiteral("shared.txt"))), QByteArray("new"));
        QCOMPARE(modeOf(remote(QStringLiteral("shared.txt"))), quint32(0640));
    }

    // A new file takes the source's permission bits, both ways.
    void newFilesKeepTheSourcesPermissions_data()
    {
        QTest::addColumn<quint32>("mode");
        QTest::newRow("private") << quint32(0600);
        QTest::newRow("executable") << quint32(0755);
        QTest::newRow("read only") << quint32(0444);
    }
    void newFilesKeepTheSourcesPermissions()
    {
        QFETCH(quint32, mode);
        CONNECT_OR_SKIP(Server::Sshd);
        const QString down = QStringLiteral("down.bin");
        m_server->put(down, "remote");
        QVERIFY(::chmod(QFile::encodeName(remote(down)).constData(), mode_t(mode)) == 0);
        QCOMPARE(outcome(m_session->download(down, local(down), {})), QString());
        QCOMPARE(modeOf(local(down)), mode);

        const QString up = QStringLiteral("up.bin");
        writeFile(local(up), "local");
        QVERIFY(::chmod(QFile::encodeName(local(up)).constData(), mode_t(mode)) == 0);
        QCOMPARE(outcome(m_session->upload(local(up), up, {})), QString());
        QCOMPARE(modeOf(remote(up)), mode);
    }
};

QTEST_MAIN(TestTransferSafety)
#include "tst_transfer_safety.moc"
