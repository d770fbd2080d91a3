// Listing and folder commands of SFTPSession against real servers.
#include "Await.h"
#include "ScriptedSftpServer.h"
#include "SessionFixture.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "model/RemoteName.h"
#include "remote/SFTPSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <memory>

namespace {

// Keeps the order of the listing, so that the tests see the session's own sorting.
QStringList names(const QList<RemoteItem>& items)
{
    QStringList result;
    for (const RemoteItem& item : items)
        result << item.name;
    return result;
}

} // namespace

class TestSftpBrowse : public QObject, protected SessionFixture {
    Q_OBJECT

private:
    RemoteListing list()
    {
        // Waits up to 300000 ms, five minutes, with the event loop running. A failure comes back
        // as a listing with the message as its path and no items, so the caller's comparison shows
        // the reason.
        QFuture<RemoteListing> listing = m_session->list();
        if (!QTest::qWaitFor([&] { return listing.isFinished(); }, 300000) || !errorOf(listing).isEmpty())
            return {QStringLiteral("<failed: %1>").arg(errorOf(listing)), {}};
        return listing.result();
    }

private Q_SLOTS:
    void cleanup() { resetAll(); }

    void listsTheStartFolderSorted_data() { addServers(); }
    void listsTheStartFolderSorted()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        // Created in another order than the one expected, B before a and x10 before x9, so the
        // order of creation cannot pass for sorting.
        m_server->makeFolder(QStringLiteral("B"));
        m_server->makeFolder(QStringLiteral("a"));
        m_server->put(QStringLiteral("x10"), "ten");
        m_server->put(QStringLiteral("x9"), "nine!");

        const RemoteListing listing = list();
        const QString folder = m_server->remoteFolder();
        QCOMPARE(listing.path, folder);
        // Folders come first, then files; case is ignored and digits count as numbers. Sorting by
        // bytes would give B, a, x10, x9.
        QCOMPARE(names(listing.items), (QStringList{QStringLiteral("a"), QStringLiteral("B"),
                                                    QStringLiteral("x9"), QStringLiteral("x10")}));
        for (const RemoteItem& item : listing.items)
            QCOMPARE(item.path, RemoteItem::join(folder, item.name));
        QVERIFY(listing.items[0].isDir && listing.items[1].isDir && !listing.items[2].isDir);
        QCOMPARE(listing.items[2].size, 5);
        // Compared in whole seconds, as SFTP version 3 times carry nothing finer than the disk's
        // time does.
        QCOMPARE(listing.items[2].modified->toSecsSinceEpoch(),
                 QFileInfo(remote(QStringLiteral("x9"))).lastModified().toSecsSinceEpoch());
        QCOMPARE(m_session->pwd(), folder);
    }

    void movesBetweenFolders_data() { addServers(); }
    void movesBetweenFolders()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        // makeFolder() returns the path as the server names it, which is what cd() takes and pwd()
        // must give back.
        const QString inner = m_server->makeFolder(QStringLiteral("inner"));

        QCOMPARE(outcome(m_session->cd(inner)), QString());
        QCOMPARE(m_session->pwd(), inner);
        QCOMPARE(outcome(m_session->cdup()), QString());
        QCOMPARE(m_session->pwd(), m_server->remoteFolder());

        QCOMPARE(outcome(m_session->cd(QStringLiteral("/"))), QString());
        // Going up from the root is no error and stays at the root.
        QCOMPARE(outcome(m_session->cdup()), QString());
        QCOMPARE(m_session->pwd(), QStringLiteral("/"));
        const RemoteListing root = list();
        QCOMPARE(root.path, QStringLiteral("/"));
        // Makes sure the loop below has something to check, since an empty listing would pass it
        // unseen.
        QVERIFY(!root.items.isEmpty());
        for (const RemoteItem& item : root.items) {
            // One slash only: joining to the root must not give "//name".
            QCOMPARE(item.path, QLatin1Char('/') + item.name);
            QVERIFY(item.name != QLatin1String(".") && item.name != QLatin1String(".."));
        }
    }

    // Entering a folder opens it for the listing asked right after; a
    // listing asked after anything else opens the folder it lists, and no
    // folder opened on the way stays open: the server allows four handles,
    // fewer than the rounds. Where the server allows one channel, commands
    // share it with copies.
    void aListingAfterEnteringReadsTheFolderItLists_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("channels");
        QTest::newRow("nothing") << QString() << 5;
        QTest::newRow("another folder entered") << QStringLiteral("cd") << 5;
        QTest::newRow("a folder made") << QStringLiteral("mkdir") << 5;
        QTest::newRow("a listing") << QStringLiteral("list") << 5;
        QTest::newRow("nothing, one channel") << QString() << 1;
        QTest::newRow("a folder made, one channel") << QStringLiteral("mkdir") << 1;
    }
    void aListingAfterEnteringReadsTheFolderItLists()
    {
        QFETCH(QString, between);
        QFETCH(int, channels);
        // If each round left one folder open, all four handles would be used up before round 4
        // began, and six rounds would not get through.
        CONNECT_OR_SKIP(Server::Raw, {QStringLiteral("--max-handles"), QStringLiteral("4"),
                                      QStringLiteral("--max-channels"), QString::number(channels)});
        const QString first = m_server->makeFolder(QStringLiteral("first"));
        m_server->put(QStringLiteral("first/one"), "1");
        const QString second = m_server->makeFolder(QStringLiteral("second"));
        m_server->put(QStringLiteral("second/two"), "2");
        // Grows across the rounds, as they all use the same folder: in round 2 a listing must show
        // made-0, made-1, made-2 and then the file one.
        QStringList made;
        for (int round = 0; round < 6; ++round) {
            QCOMPARE(outcome(m_session->cd(first)), QString());
            bool inSecond = false;
            if (between == QLatin1String("cd")) {
                // The folder opened by the first cd is now the wrong one. A listing read from it
                // would show one in place of two.
                QCOMPARE(outcome(m_session->cd(second)), QString());
                inSecond = true;
            } else if (between == QLatin1String("mkdir")) {
                made << QStringLiteral("made-%1").arg(round);
                // The new folder is made after cd() opened its parent, so a listing that went on
                // with that earlier opening could miss it.
                QCOMPARE(outcome(m_session->mkdir(made.last())), QString());
            } else if (between == QLatin1String("list")) {
                // This listing may use up the folder opened by cd(); the one after it has to open
                // the folder again. Nothing is made in this row, so the only entry is one.
                QCOMPARE(names(list().items), made + QStringList{QStringLiteral("one")});
            }
            // Taken before the listing, so that the path it reports is compared with where the
            // session stood when asked.
            const QString folder = m_session->pwd();
            QVERIFY(folder.endsWith(inSecond ? QStringLiteral("/second") : QStringLiteral("/first")));
            const RemoteListing listing = list();
            QCOMPARE(listing.path, folder);
            QCOMPARE(names(listing.items), inSecond ? QStringList{QStringLiteral("two")}
                                                    : made + QStringList{QStringLiteral("one")});
        }
    }

    void aFailedCdKeepsTheFolder()
    {
        CONNECT_OR_SKIP(Server::Sshd);
        // Two levels are missing, and the message still quotes the whole path that was asked for.
        const QString missing = m_server->remoteFolder() + QStringLiteral("/none/deeper");
        QCOMPARE(outcome(m_session->cd(missing)), QStringLiteral("没有这个文件夹：") + missing);
        QCOMPARE(m_session->pwd(), m_server->remoteFolder());
    }

    void createsRemovesAndRenames_data() { addServers(); }
    void createsRemovesAndRenames()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        QCOMPARE(outcome(m_session->mkdir(QStringLiteral("新建文件夹"))), QString());
        QVERIFY(QFileInfo(remote(QStringLiteral("新建文件夹"))).isDir());
        const QString exists = outcome(m_session->mkdir(QStringLiteral("新建文件夹")));
        // Only the start is fixed, with the full path in place of the bare name; the rest is the
        // server's own reason and differs between servers.
        QVERIFY2(exists.startsWith(
                     QStringLiteral("新建文件夹 %1 失败：")
                         .arg(RemoteItem::join(m_server->remoteFolder(), QStringLiteral("新建文件夹")))),
                 qPrintable(exists));

        m_server->put(QStringLiteral("a.txt"), "a");
        QCOMPARE(outcome(m_session->rename(QStringLiteral("a.txt"), QStringLiteral("b.txt"))), QString());
        QVERIFY(!QFile::exists(remote(QStringLiteral("a.txt"))));
        QVERIFY(QFile::exists(remote(QStringLiteral("b.txt"))));

        // A folder that still holds something is refused, and nothing in it is touched.
        const QString full = m_server->makeFolder(QStringLiteral("full"));
        m_server->put(QStringLiteral("full/keep.txt"), "k");
        // A row made by hand: name, path, folder flag, size 0 and no time.
        const QString refused =
            outcome(m_session->remove(RemoteItem{QStringLiteral("full"), full, true, 0, {}}));
        QVERIFY2(refused.startsWith(QStringLiteral("删除 %1 失败：").arg(full)), qPrintable(refused));
        QVERIFY(QFile::exists(remote(QStringLiteral("full/keep.txt"))));

        // remove uses the entry's own path, wherever the session is now.
        const RemoteListing listing = list();
        // The session now stands in a folder that has neither of the two names, so removing by
        // bare name from here would fail.
        QCOMPARE(outcome(m_session->cd(full)), QString());
        // full is in the listing as well, but it still holds keep.txt and is passed over.
        for (const RemoteItem& item : listing.items) {
            if (item.name == QLatin1String("b.txt") || item.name == QStringLiteral("新建文件夹"))
                QCOMPARE(outcome(m_session->remove(item)), QString());
        }
        // Also catches a row missing from the listing: the loop would pass it by without a word,
        // but its file would still be here.
        QVERIFY(!QFile::exists(remote(QStringLiteral("b.txt"))));
        QVERIFY(!QFile::exists(remote(QStringLiteral("新建文件夹"))));
    }

    // A row of a listing is acted on at its own path: once the session has
    // moved into a sub-folder with a file of the same name, a download or a
    // rename of the old row still reaches the file that was listed.
    void rowsActAtTheirOwnPath_data() { addServers(); }
    void rowsActAtTheirOwnPath()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        m_server->put(QStringLiteral("x.txt"), "top");
        m_server->makeFolder(QStringLiteral("sub"));
        m_server->put(QStringLiteral("sub/x.txt"), "inner");
        const RemoteListing top = list();
        // The iterator points into top.items, so top has to stay alive and unchanged for as long
        // as the row is used.
        const auto row = std::find_if(top.items.cbegin(), top.items.cend(), [](const RemoteItem& item) {
            return item.name == QLatin1String("x.txt");
        });
        QVERIFY(row != top.items.cend());
        QCOMPARE(outcome(m_session->cd(RemoteItem::join(top.path, QStringLiteral("sub")))), QString());

        // The two files differ in content, so "top" proves that the row's path was used and not
        // x.txt in the current folder sub.
        QCOMPARE(outcome(m_session->download(*row, local(QStringLiteral("x.txt")), {})), QString());
        QCOMPARE(fileBytes(local(QStringLiteral("x.txt"))), QByteArray("top"));
        // The new name is a bare one, and the file must stay beside its old place in the upper
        // folder although the session is in sub.
        QCOMPARE(outcome(m_session->rename(*row, QStringLiteral("y.txt"))), QString());
        QVERIFY(QFile::exists(remote(QStringLiteral("y.txt"))));
        QCOMPARE(fileBytes(remote(QStringLiteral("sub/x.txt"))), QByteArray("inner"));
    }

    // Names that are not UTF-8 are the server's bytes: a GBK name, literal
    // U+FFFD characters and other stray bytes are three rows, each reaching
    // its own file, and the GBK name shows decoded.
    void namesKeepTheServersBytes_data() { addServers(); }
    void namesKeepTheServersBytes()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        // Decoded plainly, the two stray bytes of the third name would turn into two U+FFFD and
        // give the same text as the second name. The first two characters of the second name
        // really are U+FFFD in valid UTF-8.
        const QList<QByteArray> raw{"\xd6\xd0\xce\xc4.txt", "\xef\xbf\xbd\xef\xbf\xbd.txt", "\xff\xfe.txt"};
        // The raw name is appended directly, so the path of the empty name has to end with a
        // slash.
        const QByteArray folder = QFile::encodeName(remote(QString()));
        for (const QByteArray& name : raw) {
            QFile file;
            // Opened through fopen because QFile takes names as QString and would encode them;
            // this way the bytes reach the disk untouched. AutoCloseHandle makes QFile close the
            // handle at the end of each turn.
            QVERIFY(file.open(::fopen(QByteArray(folder + name).constData(), "w"), QIODevice::WriteOnly,
                              QFileDevice::AutoCloseHandle));
            // Each file holds its own name in hex, fffe2e747874 for the third, so a download shows
            // which file it really reached.
            file.write("content of " + name.toHex());
        }
        QList<RemoteItem> rows = list().items;
        QCOMPARE(rows.size(), raw.size());
        QCOMPARE(QSet<QString>({rows[0].path, rows[1].path, rows[2].path}).size(), 3);
        // Finds a row by the bytes its name turns back into, since the order of the rows is not
        // assumed. It returns a copy, and the name has to be one of raw.
        const auto row = [&](const QByteArray& name) {
            return *std::find_if(rows.cbegin(), rows.cend(), [&](const RemoteItem& item) {
                return remoteName::toBytes(item.name) == name;
            });
        };
        QCOMPARE(row(raw[0]).displayName(), QStringLiteral("中文.txt"));
        for (int i = 0; i < raw.size(); ++i) {
            // The local copies are called 0, 1 and 2, so the odd names matter on the server side
            // only.
            const QString to = local(QString::number(i));
            QCOMPARE(outcome(m_session->download(row(raw[i]), to, {})), QString());
            QCOMPARE(fileBytes(to), "content of " + raw[i].toHex());
        }
        // Removing and renaming must find the file by its bytes as well; the listing below shows
        // that the second file, so close to the third in looks, was left alone.
        QCOMPARE(outcome(m_session->remove(row(raw[2]))), QString());
        QCOMPARE(outcome(m_session->rename(row(raw[0]), QStringLiteral("新.txt"))), QString());
        QStringList left;
        for (const RemoteItem& item : list().items)
            left << item.displayName();
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("新.txt"), QStringLiteral("\ufffd\ufffd.txt")}));
    }

    void createsAtTheRoot()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh); // its root is a test folder
        QCOMPARE(outcome(m_session->cd(QStringLiteral("/"))), QString());
        QCOMPARE(outcome(m_session->mkdir(QStringLiteral("新建文件夹"))), QString());
        QVERIFY(QFileInfo(m_server->localPath(QStringLiteral("/新建文件夹"))).isDir());
    }

    void readsTypeBitsBeforeLongNames()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh);
        QCOMPARE(outcome(m_session->cd(QStringLiteral("/odd"))), QString());
        const RemoteListing odd = list();
        QMap<QString, bool> folders;
        for (const RemoteItem& item : odd.items)
            folders.insert(item.name, item.isDir);
        // The fallback given to value() is the opposite of what is expected, here true against
        // false, so a missing entry fails like a wrong one. The plain calls fall back to false and
        // expect true.
        QCOMPARE(folders.value(QStringLiteral("link-to-folder"), true), false);
        QCOMPARE(folders.value(QStringLiteral("bare-folder")), true);
        QCOMPARE(folders.value(QStringLiteral("bare-file"), true), false);
        QCOMPARE(folders.value(QStringLiteral("typeless-folder")), true);
        QCOMPARE(folders.size(), 4); // "." and ".." dropped
    }

    void aRefusedListingStillMovesTheFolder()
    {
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--refuse-listing")});
        // Entering the folder succeeds although it cannot be read. The session resolves "." to
        // "/", which the error and pwd() both show.
        QCOMPARE(outcome(m_session->cd(QStringLiteral("."))), QString());
        QFuture<RemoteListing> listing = m_session->list();
        const QString error = outcome(listing);
        QVERIFY2(error.startsWith(QStringLiteral("列出 / 失败：没有权限")), qPrintable(error));
        QCOMPARE(m_session->pwd(), QStringLiteral("/"));
    }

    void listsTenThousandEntries_data() { addServers(); }
    void listsTenThousandEntries()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server, {QStringLiteral("--many"), QStringLiteral("10000")});
        if (server == Server::Sshd) {
            const QString folder = m_server->makeFolder(QStringLiteral("many"));
            // Counts down so that the files are created in reverse, and pads to six digits, as in
            // entry-000042.
            for (int i = 9999; i >= 0; --i)
                m_server->put(QStringLiteral("many/entry-%1").arg(i, 6, 10, QLatin1Char('0')), QByteArray());
            QCOMPARE(outcome(m_session->cd(folder)), QString());
        } else {
            // Nothing is created in this branch: the server was started with --many and has the
            // folder already.
            QCOMPARE(outcome(m_session->cd(QStringLiteral("/many"))), QString());
        }
        const RemoteListing listing = list();
        // Comes before the loop, which indexes up to 9999 and would run past the end of a shorter
        // list.
        QCOMPARE(listing.items.size(), 10000);
        for (int i = 0; i < 10000; ++i)
            QCOMPARE(listing.items[i].name, QStringLiteral("entry-%1").arg(i, 6, 10, QLatin1Char('0')));
    }

    // Listings and folder commands in flight together on one session.
    void runsTwentyOperationsAtOnce_data() { addServers(); }
    void runsTwentyOperationsAtOnce()
    {
        QFETCH(Server, server);
        CONNECT_OR_SKIP(server);
        for (int i = 0; i < 5; ++i)
            m_server->put(QStringLiteral("old-%1").arg(i), "x");
        QList<QFuture<void>> commands;
        QList<QFuture<RemoteListing>> listings;
        // Five rounds of one mkdir, one rename and two listings make twenty operations, none of
        // them waited for before the next is started.
        for (int i = 0; i < 5; ++i) {
            commands << m_session->mkdir(QStringLiteral("dir-%1").arg(i));
            commands << m_session->rename(QStringLiteral("old-%1").arg(i), QStringLiteral("new-%1").arg(i));
            listings << m_session->list() << m_session->list();
        }
        // Waits in the order of starting, although the operations may finish in any order.
        for (QFuture<void>& command : commands)
            QCOMPARE(outcome(command), QString());
        for (QFuture<RemoteListing>& listing : listings) {
            QCOMPARE(outcome(listing), QString());
            // Only the path is checked, because a listing may run before, between or after the
            // commands and show any mix of old and new names.
            QCOMPARE(listing.result().path, m_server->remoteFolder());
        }
        // Folders sort before files, so all the dir names come first and the renamed files after
        // them.
        QStringList expected;
        for (int i = 0; i < 5; ++i)
            expected << QStringLiteral("dir-%1").arg(i);
        for (int i = 0; i < 5; ++i)
            expected << QStringLiteral("new-%1").arg(i);
        // A fresh listing, asked for after all the commands have finished, must show their full
        // effect and no old name.
        QCOMPARE(names(list().items), expected);
    }
};

QTEST_GUILESS_MAIN(TestSftpBrowse)
#include "tst_sftp_browse.moc"
