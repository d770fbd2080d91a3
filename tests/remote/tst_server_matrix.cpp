// The engine against every SFTP server a user is likely to meet: OpenSSH's
// sshd, ProFTPD's mod_sftp and rclone's Go server, with the host key checked
// and trusted on first contact. Listing, folder commands and copies of sizes
// around the request boundaries, checked by SHA-256 both ways.
#include "Await.h"
#include "ListedNames.h"
#include "ProftpdServer.h"
#include "RcloneServer.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "TmpfsMount.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// SshdFewSessions: sshd allowing three sessions per connection.
enum class Kind { Sshd, SshdFewSessions, Proftpd, Rclone };

// Only builds the server; start() runs it, so that one which cannot run here can be skipped. The
// caller owns the result.
std::unique_ptr<TestServer> makeServer(Kind kind)
{
    switch (kind) {
    case Kind::Sshd:
        return std::make_unique<SshdServer>();
    case Kind::SshdFewSessions:
        return std::make_unique<SshdServer>(QStringList{QStringLiteral("MaxSessions 3")});
    case Kind::Proftpd:
        return std::make_unique<ProftpdServer>();
    case Kind::Rclone:
        return std::make_unique<RcloneServer>();
    }
    // Each Kind returns above. With no default case, a compiler that checks enum switches can
    // point out a new Kind that was left out.
    return nullptr;
}

// The rows addServers() and copiesBothWays_data() run over. SshdFewSessions is left out, since
// only the channel test has a use for it.
const QList<QPair<const char*, Kind>> servers{
    {"sshd", Kind::Sshd}, {"proftpd", Kind::Proftpd}, {"rclone", Kind::Rclone}};

} // namespace

// The macro has to stand outside any namespace, so it follows the unnamed one that holds Kind.
Q_DECLARE_METATYPE(Kind)

#define START_OR_SKIP(kind)                                                                                  \
    do {                                                                                                     \
        const QString failed = start(kind);                                                                  \
        if (!m_skip.isEmpty())                                                                               \
            QSKIP(qPrintable(m_skip));                                                                       \
        QVERIFY2(failed.isEmpty(), qPrintable(failed));                                                      \
    } while (false)

class TestServerMatrix : public QObject {
    Q_OBJECT

    // Starts a fresh server of kind and connects a session to its folder,
    // trusting its key on first contact. Returns the connection's error;
    // sets m_skip when the server cannot run here.
    QString start(Kind kind)
    {
        m_server = makeServer(kind);
        if (!m_server->start()) {
            m_skip = m_server->skipReason();
            return m_skip;
        }
        m_session = std::make_unique<SFTPSession>();
        m_session->setNotes([this](const QString& line) {
            const std::lock_guard lock(m_notesMutex);
            m_notes << line;
        });
        m_session->setKnownHostsPath(local(QStringLiteral("known_hosts")));
        m_session->setHostKeyQuestion([this](const HostKeyInfo&) {
            ++m_questions;
            return true;
        });
        Site site = m_server->site();
        site.allowInsecure = false;
        const QString error = outcome(m_session->connect(site, m_server->password()));
        return error.isEmpty() ? error : error + QLatin1Char('\n') + m_server->output();
    }
    QString remote(const QString& name) const
    {
        return m_server->localPath(RemoteItem::join(m_server->remoteFolder(), name));
    }
    QString local(const QString& name) const { return m_local.filePath(name); }
    QStringList names() { return listedNames(*m_session); }
    RemoteItem item(const QString& name)
    {
        QFuture<RemoteListing> listing = m_session->list();
        if (outcome(listing).isEmpty()) {
            for (const RemoteItem& item : listing.result().items) {
                if (item.name == name)
                    return item;
            }
        }
        return {};
    }

private Q_SLOTS:
    // QTest calls this after each data row, also after a failed or skipped one, so no row sees the
    // server, session or counters of the one before.
    void cleanup()
    {
        // The session goes before the server it talks to. Clearing m_notes below without the lock
        // relies on a destroyed session making no more notes.
        m_session.reset();
        m_server.reset();
        m_questions = 0;
        m_skip.clear();
        m_notes.clear();
        // The folder itself lasts for the whole run, so its files are removed by hand, known_hosts
        // among them; a leftover key would keep the next row from being asked.
        for (const QString& name : QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(local(name));
    }

    void connectsAndTrustsTheKeyOnce_data() { addServers(); }
    void connectsAndTrustsTheKeyOnce()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        // One question for the whole connection, however many SFTP channels it opened.
        QCOMPARE(m_questions.load(), 1);
        // One line recorded (hashed or plain, as ssh_config asks).
        QCOMPARE(fileBytes(local(QStringLiteral("known_hosts"))).count('\n'), 1);
        // Without any cd, the session already knows the absolute path of the folder the server put
        // it in.
        QCOMPARE(m_session->pwd(), m_server->remoteFolder());

        // Known now: a second session asks nothing.
        SFTPSession again;
        again.setKnownHostsPath(local(QStringLiteral("known_hosts")));
        // Refusing here turns any question into a failed connect, so success proves that the
        // recorded key was enough.
        again.setHostKeyQuestion([](const HostKeyInfo&) { return false; });
        Site site = m_server->site();
        site.allowInsecure = false;
        QCOMPARE(outcome(again.connect(site, m_server->password())), QString());
    }

    // As many SFTP channels as the server allows, up to five: one for
    // commands, the rest for copies.
    void opensTheChannelsTheServerAllows_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("line");
        const QString five = QStringLiteral("SFTP 通道：5 个，其中一个用于命令");
        QTest::newRow("sshd") << Kind::Sshd << five;
        QTest::newRow("sshd, MaxSessions 3")
            << Kind::SshdFewSessions << QStringLiteral("SFTP 通道：3 个，其中一个用于命令");
        QTest::newRow("proftpd") << Kind::Proftpd << five;
        QTest::newRow("rclone") << Kind::Rclone << five;
    }
    void opensTheChannelsTheServerAllows()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, line);
        START_OR_SKIP(kind);
        // The same line names the TCP connection's congestion control.
        const QRegularExpression noted(QLatin1Char('^') + QRegularExpression::escape(line) +
                                       QStringLiteral("(；拥塞控制 \\S+)?$"));
        const std::lock_guard lock(m_notesMutex);
        QVERIFY2(m_notes.indexOf(noted) >= 0, qPrintable(m_notes.join(QLatin1Char('\n'))));
        // Copies run on what was granted.
        const QByteArray content = randomBytes(9 * 1024 * 1024, 5);
        writeFile(local(QStringLiteral("up.bin")), content);
        QCOMPARE(outcome(m_session->upload(local(QStringLiteral("up.bin")), QStringLiteral("up.bin"), {})),
                 QString());
        QVERIFY(fileBytes(remote(QStringLiteral("up.bin"))) == content);
    }

    void lists_data() { addServers(); }
    void lists()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        // These files are put on the server's disk after the session has connected, so the listing
        // has to fetch them.
        m_server->put(QStringLiteral("文件.txt"), "hello");
        m_server->put(QStringLiteral(".hidden"), "h");
        m_server->makeFolder(QStringLiteral("folder"));
        m_server->put(QStringLiteral("folder/inner"), "i");
        // The first argument is stored in the link as written, so the target is relative to the
        // folder holding the link. The target checks below depend on that.
        QVERIFY(QFile::link(QStringLiteral("文件.txt"), remote(QStringLiteral("link"))));
        QVERIFY(QFile::link(QStringLiteral("folder"), remote(QStringLiteral("folder-link"))));

        QStringList expected{QStringLiteral(".hidden"), QStringLiteral("folder"),
                             QStringLiteral("folder-link"), QStringLiteral("link"),
                             QStringLiteral("文件.txt")};
        // rclone does not show symbolic links at all.
        if (kind == Kind::Rclone) {
            expected.removeOne(QStringLiteral("link"));
            expected.removeOne(QStringLiteral("folder-link"));
        }
        QCOMPARE(names(), expected);
        const RemoteItem file = item(QStringLiteral("文件.txt"));
        // The five bytes of "hello".
        QCOMPARE(file.size, 5);
        QVERIFY(!file.isDir && !file.isLink);
        QVERIFY(file.modified.has_value());
        QVERIFY(item(QStringLiteral("folder")).isDir);
        QVERIFY(!item(QStringLiteral("folder")).isLink);

        // Enters by the path the row itself carries, then goes back up; pwd() must return to
        // exactly the same text as at the start.
        QCOMPARE(outcome(m_session->cd(item(QStringLiteral("folder")).path)), QString());
        QCOMPARE(names(), QStringList{QStringLiteral("inner")});
        QCOMPARE(outcome(m_session->cdup()), QString());
        QCOMPARE(m_session->pwd(), m_server->remoteFolder());

        // Links show as links, with their targets, as what they point to: a
        // link to a folder opens as that folder.
        if (kind != Kind::Rclone) {
            // ProFTPD gives a relative target as a path in the folder holding the link.
            const auto target = [&](const QString& name) {
                return kind == Kind::Proftpd ? RemoteItem::join(m_server->remoteFolder(), name) : name;
            };
            const RemoteItem toFile = item(QStringLiteral("link"));
            QVERIFY(toFile.isLink && !toFile.isDir);
            QCOMPARE(toFile.linkTarget, target(QStringLiteral("文件.txt")));
            // The size is that of the file pointed to. The link's own size would be the length of
            // its target text, at least 10 bytes for 文件.txt in UTF-8.
            QCOMPARE(toFile.size, 5);
            const RemoteItem toFolder = item(QStringLiteral("folder-link"));
            // A link to a folder carries both flags here, unlike the rows remoteItems() makes from
            // an entry alone, where a link is never a folder.
            QVERIFY(toFolder.isLink && toFolder.isDir);
            QCOMPARE(toFolder.linkTarget, target(QStringLiteral("folder")));
            QCOMPARE(outcome(m_session->cd(toFolder)), QString());
            QCOMPARE(names(), QStringList{QStringLiteral("inner")});
            QCOMPARE(outcome(m_session->cdup()), QString());
            QCOMPARE(m_session->pwd(), m_server->remoteFolder());
        }

        // Only a folder is entered: a file, or a folder that is not there,
        // is refused before the session moves (servers resolve any path).
        for (const QString& name : {QStringLiteral("文件.txt"), QStringLiteral("missing")}) {
            const QString path = RemoteItem::join(m_server->remoteFolder(), name);
            // The message names the path asked for, and pwd() is compared after each refusal, so a
            // half-made move would show at once.
            QCOMPARE(outcome(m_session->cd(path)), QStringLiteral("没有这个文件夹：") + path);
            QCOMPARE(m_session->pwd(), m_server->remoteFolder());
        }
        // Lists once more after both refusals: the folder that list() reads must still be the one
        // pwd() reports.
        QCOMPARE(names(), expected);
    }

    // Several READDIRs are in flight at once: every server must still hand
    // each entry over exactly once, across many replies.
    void listsAFolderOfManyReplies_data() { addServers(); }
    void listsAFolderOfManyReplies()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        QStringList expected;
        for (int i = 0; i < 2500; ++i) {
            // Padding to five digits, as in f00007, makes the order of creation the same as the
            // sorted order of names().
            expected.append(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')));
            m_server->put(expected.last(), "");
        }
        // names() sorts but does not remove duplicates, so an entry handed over twice fails this
        // as surely as one that was lost.
        QCOMPARE(names(), expected);
        // The connection is still in step: a second listing agrees.
        QCOMPARE(names(), expected);
    }

    void runsFolderCommands_data() { addServers(); }
    void runsFolderCommands()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        // The bare name is taken in the session's current folder; the disk check after it confirms
        // where the folder landed.
        QCOMPARE(outcome(m_session->mkdir(QStringLiteral("新建文件夹"))), QString());
        QVERIFY(QFileInfo(remote(QStringLiteral("新建文件夹"))).isDir());
        // rclone accepts a folder that is already there; the others refuse.
        const QString again = outcome(m_session->mkdir(QStringLiteral("新建文件夹")));
        if (kind == Kind::Rclone)
            QCOMPARE(again, QString());
        else
            QVERIFY2(again.startsWith(
                         QStringLiteral("新建文件夹 %1 失败：")
                             .arg(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("新建文件夹")))),
                     qPrintable(again));
        // The reason must be given in words and not as a bare error code. For rclone the text is
        // empty and this holds by itself.
        QVERIFY2(!again.contains(QStringLiteral("错误代码")), qPrintable(again));

        QCOMPARE(outcome(m_session->rename(QStringLiteral("新建文件夹"), QStringLiteral("改名"))), QString());
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("新建文件夹"))));
        QVERIFY(QFileInfo(remote(QStringLiteral("改名"))).isDir());
        m_server->put(QStringLiteral("a.txt"), "a");
        QCOMPARE(outcome(m_session->rename(QStringLiteral("a.txt"), QStringLiteral("b.txt"))), QString());
        QCOMPARE(fileBytes(remote(QStringLiteral("b.txt"))), QByteArray("a"));
        // Renaming onto a name that is taken: the server decides. rclone
        // replaces the file there; sshd and ProFTPD refuse, and ProFTPD says
        // why with a status code of SFTP version 6.
        m_server->put(QStringLiteral("c.txt"), "c");
        // b.txt holds "a" and c.txt holds "c", so the content of c.txt afterwards tells whether it
        // was replaced.
        const QString taken = outcome(m_session->rename(QStringLiteral("b.txt"), QStringLiteral("c.txt")));
        if (kind == Kind::Rclone) {
            QCOMPARE(taken, QString());
            QCOMPARE(fileBytes(remote(QStringLiteral("c.txt"))), QByteArray("a"));
            // Moves the file back to b.txt. Both branches must leave b.txt in place and c.txt
            // gone, because the removals and the empty listing at the end count on it.
            QVERIFY(QFile::rename(remote(QStringLiteral("c.txt")), remote(QStringLiteral("b.txt"))));
        } else {
            QVERIFY2(taken.startsWith(
                         QStringLiteral("重命名 %1 为 %2 失败：")
                             .arg(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("b.txt")),
                                  RemoteItem::join(m_server->remoteFolder(), QStringLiteral("c.txt")))),
                     qPrintable(taken));
            // Only ProFTPD's reason is pinned down; for sshd the check stops at the prefix with
            // the two full paths.
            if (kind == Kind::Proftpd)
                QVERIFY2(taken.contains(QStringLiteral("已有同名的文件或文件夹")), qPrintable(taken));
            QCOMPARE(fileBytes(remote(QStringLiteral("c.txt"))), QByteArray("c"));
            QVERIFY(QFile::remove(remote(QStringLiteral("c.txt"))));
        }

        // A folder that still holds something stays, with all it holds.
        m_server->put(QStringLiteral("改名/keep"), "k");
        // remove() takes a row, so the folder is listed first to get its path and its kind.
        const QString full = outcome(m_session->remove(item(QStringLiteral("改名"))));
        QVERIFY2(
            full.startsWith(QStringLiteral("删除 %1 失败：")
                                .arg(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("改名")))) &&
                !full.contains(QStringLiteral("错误代码")),
            qPrintable(full));
        QCOMPARE(fileBytes(remote(QStringLiteral("改名/keep"))), QByteArray("k"));
        QVERIFY(QFile::remove(remote(QStringLiteral("改名/keep"))));
        // The same call succeeds once the content is gone, so it was the content alone that made
        // the server refuse.
        QCOMPARE(outcome(m_session->remove(item(QStringLiteral("改名")))), QString());
        QCOMPARE(outcome(m_session->remove(item(QStringLiteral("b.txt")))), QString());
        QCOMPARE(names(), QStringList());
        // Looks at the disk too, hidden files included, since a listing need not show all that was
        // left behind.
        QVERIFY(QDir(remote(QString())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void copiesBothWays_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("size");
        // Zero needs a file created without any data. The three sizes around 32768 are one byte
        // short, exact and one byte over; 1 MiB + 3 is 32 such blocks and a tail of 3 bytes.
        const QList<QPair<const char*, qint64>> sizes{{"0", 0},
                                                      {"1", 1},
                                                      {"32767", 32767},
                                                      {"32768", 32768},
                                                      {"32769", 32769},
                                                      {"261120", 261120},
                                                      {"1 MiB + 3", (1 << 20) + 3},
                                                      {"64 MiB", 64 << 20}};
        // Pairs each server with each size: 3 servers and 8 sizes give 24 rows, with names such as
        // "sshd, 32768".
        for (const auto& [server, kind] : servers) {
            for (const auto& [name, size] : sizes)
                QTest::addRow("%s, %s", server, name) << kind << size;
        }
    }
    void copiesBothWays()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, size);
        START_OR_SKIP(kind);
        const QByteArray data = randomBytes(size, quint32(size));
        // Digests are compared in place of the data, so a mismatch prints two short values even
        // for 64 MiB.
        const QByteArray digest = sha256(data);

        writeFile(local(QStringLiteral("up.bin")), data);
        const QString uploaded =
            outcome(m_session->upload(local(QStringLiteral("up.bin")), QStringLiteral("up.bin"), {}));
        QCOMPARE(uploaded, QString());
        // Checks the upload by itself before downloading. With the round trip alone, an error made
        // in one direction and undone in the other would pass.
        QCOMPARE(sha256(fileBytes(remote(QStringLiteral("up.bin")))), digest);

        QCOMPARE(
            outcome(m_session->download(QStringLiteral("up.bin"), local(QStringLiteral("down.bin")), {})),
            QString());
        QCOMPARE(sha256(fileBytes(local(QStringLiteral("down.bin")))), digest);
    }

    // Many small copies at once: their requests leave the client several to
    // a packet, and each server must still answer each one in step.
    void copiesManyFilesAtOnce_data() { addServers(); }
    void copiesManyFilesAtOnce()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        constexpr int count = 300;
        QList<QByteArray> contents;
        QList<QFuture<void>> copies;
        for (int i = 0; i < count; ++i) {
            contents << randomBytes(qint64(i) * 37, quint32(i));
            const QString name = QStringLiteral("f%1").arg(i);
            writeFile(local(QStringLiteral("up-") + name), contents.last());
            copies << QFuture<void>(m_session->upload(local(QStringLiteral("up-") + name), name, {}));
        }
        for (int i = 0; i < count; ++i) {
            QCOMPARE(outcome(copies[i]), QString());
            QCOMPARE(fileBytes(remote(QStringLiteral("f%1").arg(i))), contents[i]);
        }
        copies.clear();
        for (int i = 0; i < count; ++i)
            copies << m_session->download(QStringLiteral("f%1").arg(i),
                                          local(QStringLiteral("down-%1").arg(i)), {});
        for (int i = 0; i < count; ++i) {
            QCOMPARE(outcome(copies[i]), QString());
            QCOMPARE(fileBytes(local(QStringLiteral("down-%1").arg(i))), contents[i]);
        }
    }

    void makesAndWalksTrees_data() { addServers(); }
    void makesAndWalksTrees()
    {
        QFETCH(Kind, kind);
        START_OR_SKIP(kind);
        // Builds the absolute path on the server. The names are UTF-8 literals, as one of them is
        // Chinese.
        const auto at = [this](const char* name) {
            return RemoteItem::join(m_server->remoteFolder(), QString::fromUtf8(name));
        };
        // Parents stand before their children, since an SFTP MKDIR makes one level only. t/空 stays
        // empty, so it can turn up in the walk only as a folder.
        const QStringList folders{at("t"), at("t/a"), at("t/a/b"), at("t/空")};
        QCOMPARE(outcome(m_session->makeFolders(folders)), QString());
        // Again: folders already there count as made, however the server
        // answers the MKDIR.
        QCOMPARE(outcome(m_session->makeFolders(folders)), QString());
        m_server->put(QStringLiteral("t/a/b/f.bin"), randomBytes(1000));
        m_server->put(QStringLiteral("t/top"), "top");
        QVERIFY(QFile::link(remote(QStringLiteral("t/top")), remote(QStringLiteral("t/a/link"))));
        // A file where a folder should be is no folder.
        QVERIFY(!outcome(m_session->makeFolders({at("t/top")})).isEmpty());

        // A starting folder that does not exist does not fail the walk. It adds no folder and no
        // file, and the count of skipped entries below leaves no room for it either.
        QFuture<TreeListing> walked = m_session->walkTree({at("t"), at("missing")});
        QCOMPARE(outcome(walked), QString());
        const TreeListing tree = walked.result();
        // A sorted copy, because the order among siblings is left open. tree.folders keeps its own
        // order for the parent check that follows.
        QStringList foundFolders = tree.folders;
        foundFolders.sort();
        QCOMPARE(foundFolders, (QStringList{QStringLiteral("t"), QStringLiteral("t/a"),
                                            QStringLiteral("t/a/b"), QStringLiteral("t/空")}));
        // Each folder comes after the one holding it.
        QVERIFY(tree.folders.indexOf(QStringLiteral("t/a")) < tree.folders.indexOf(QStringLiteral("t/a/b")));
        // Joins the three fields into one line per file. The relative path starts with the name of
        // the folder walked, as in "t/top", while path is the absolute one.
        QStringList files;
        for (const TreeFile& file : tree.files)
            files << QStringLiteral("%1 %2 %3").arg(file.relative).arg(file.size).arg(file.path);
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("t/a/b/f.bin 1000 ") + at("t/a/b/f.bin"),
                                     QStringLiteral("t/top 3 ") + at("t/top")}));
        // The link is skipped, not followed (rclone does not list it at all).
        QCOMPARE(tree.skipped, kind == Kind::Rclone ? 0 : 1);
    }

    // ProFTPD answers a version 3 client "failure" with an English reason:
    // the message gives that reason's Chinese text with the English beside
    // it, and names the file chosen, never a hidden temporary one.
    void proftpdFailuresSayWhy_data()
    {
        // The command column picks the call and name is its argument. The error is compared whole,
        // so the Chinese reason, the English one and the path must all match.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("non-empty folder")
            << QStringLiteral("remove") << QStringLiteral("full")
            << QStringLiteral("删除 /full 失败：文件夹不是空的（Directory is not empty）");
        QTest::newRow("existing name")
            << QStringLiteral("mkdir") << QStringLiteral("existing")
            << QStringLiteral("新建文件夹 /existing 失败：已有同名的文件或文件夹（File already exists）");
        QTest::newRow("not a directory")
            << QStringLiteral("mkdir") << QStringLiteral("file.txt/sub")
            << QStringLiteral("新建文件夹 /file.txt/sub 失败：不是文件夹（Not a directory）");
        // Longer than the 255 bytes that common Linux file systems allow for one name, so the name
        // itself is what gets refused.
        const QString longName(300, QLatin1Char('n'));
        QTest::newRow("invalid filename")
            << QStringLiteral("mkdir") << longName
            << QStringLiteral("新建文件夹 /%1 失败：文件名无效（Invalid filename）").arg(longName);
        QTest::newRow("full disk")
            << QStringLiteral("upload") << QStringLiteral("small/big.bin")
            << QStringLiteral("写入 /small/big.bin 失败：服务器的磁盘空间不足（Out of disk space）");
    }
    void proftpdFailuresSayWhy()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QString, error);
        START_OR_SKIP(Kind::Proftpd);
        // The same set-up serves all the rows; each command touches only the part made for it.
        m_server->makeFolder(QStringLiteral("existing"));
        m_server->makeFolder(QStringLiteral("full"));
        m_server->put(QStringLiteral("full/inside.txt"), "inside");
        m_server->put(QStringLiteral("file.txt"), "file");
        // 1 MiB of space against the 4 MiB uploaded below makes the disk run full partway. The
        // open mode lets the server write there under an account other than root.
        const auto disk = mountTmpfs(remote(QStringLiteral("small")), QStringLiteral("size=1m,mode=0777"));
        if (!disk)
            QSKIP("a tmpfs needs root");
        writeFile(local(QStringLiteral("big.bin")), randomBytes(4 * 1024 * 1024));

        QString failure;
        if (command == QLatin1String("remove"))
            failure = outcome(m_session->remove(item(name)));
        else if (command == QLatin1String("mkdir"))
            failure = outcome(m_session->mkdir(name));
        else
            failure = outcome(m_session->upload(local(QStringLiteral("big.bin")), name, {}));
        QCOMPARE(failure, error);
        // After the failed upload not even a hidden partial file may remain. The other commands
        // never write to this disk, so for them it is empty anyway.
        QCOMPARE(QDir(disk->path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

private:
    // Supplies the column that QFETCH(Kind, kind) reads; the name "kind" has to match in both
    // places.
    static void addServers()
    {
        QTest::addColumn<Kind>("kind");
        for (const auto& [name, kind] : servers)
            QTest::newRow(name) << kind;
    }

    // Declared before the session, so that on destruction the session goes first, in the same
    // order as in cleanup().
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<SFTPSession> m_session;
    QTemporaryDir m_local;
    // Not empty means that the current row is to be skipped. start() sets it and cleanup() clears
    // it.
    QString m_skip;
    std::atomic<int> m_questions = 0;
    // What the connections noted, from their I/O threads.
    std::mutex m_notesMutex;
    // Guarded by m_notesMutex as long as a session exists.
    QStringList m_notes;
};

QTEST_GUILESS_MAIN(TestServerMatrix)
#include "tst_server_matrix.moc"
