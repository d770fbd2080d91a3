// Turning folder entries into RemoteItems: folder detection, sizes, times,
// the dropped "." and "..", and the shared display order.
#include "remote/sftp/RemoteEntries.h"

#include <QTest>

using sftp::FileAttrs;
using sftp::NameEntry;

// QTest columns travel through Qt's metatype system, so both types must be declared before
// addColumn and QFETCH can name them.
Q_DECLARE_METATYPE(NameEntry)
Q_DECLARE_METATYPE(EntryType)

namespace {

// Leaving out attrs stands for a server that sent the two names and no attributes at all, which
// several rows below rely on.
NameEntry entry(const char* name, const char* longname, FileAttrs attrs = {})
{
    return NameEntry{QByteArray(name), QByteArray(longname), attrs};
}

// Modes are octal, type bits and access bits together: 040755 is 040000 for a folder plus 0755,
// while a bare 0755 carries no type.
FileAttrs permissions(quint32 mode)
{
    FileAttrs attrs;
    attrs.permissions = mode;
    return attrs;
}

} // namespace

class TestRemoteEntries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows' folders and the tree walks' files, folders and skipped
    // entries come from the same reading of an entry.
    void recognisesTypes_data()
    {
        QTest::addColumn<NameEntry>("entry");
        QTest::addColumn<EntryType>("type");
        QTest::newRow("folder bits") << entry("a", "-", permissions(040755)) << EntryType::folder;
        QTest::newRow("file bits") << entry("a", "d", permissions(0100644)) << EntryType::file;
        // 0120777 holds the link type 0120000, and it wins although the long name starts with d.
        QTest::newRow("link bits despite a d") << entry("a", "drwx", permissions(0120777)) << EntryType::link;
        QTest::newRow("pipe bits") << entry("a", "prw-", permissions(010644)) << EntryType::other;
        QTest::newRow("no permissions, d") << entry("a", "drwx") << EntryType::folder;
        QTest::newRow("no permissions, -") << entry("a", "-rw-") << EntryType::file;
        QTest::newRow("no permissions, l") << entry("a", "lrwx") << EntryType::link;
        QTest::newRow("no permissions, s") << entry("a", "srwx") << EntryType::other;
        // Permissions are present here but their type bits are zero, so the first letter of the
        // long name has to decide.
        QTest::newRow("no type bits, d") << entry("a", "drwx", permissions(0755)) << EntryType::folder;
        QTest::newRow("no type bits, -") << entry("a", "-rw-", permissions(0644)) << EntryType::file;
        // Neither source names a type, and the entry falls back to a file.
        QTest::newRow("no type bits, empty long name")
            << entry("a", "", permissions(0755)) << EntryType::file;
    }
    void recognisesTypes()
    {
        QFETCH(NameEntry, entry);
        QFETCH(EntryType, type);
        QCOMPARE(entryType(entry), type);
        // A single entry other than "." and ".." gives exactly one row, so at(0) is valid. For
        // EntryType::other both flags must be false.
        const RemoteItem item = remoteItems(QStringLiteral("/x"), {entry}).at(0);
        QCOMPARE(item.isDir, type == EntryType::folder);
        QCOMPARE(item.isLink, type == EntryType::link);
    }

    void fillsTheFields()
    {
        FileAttrs attrs = permissions(0100644);
        attrs.size = 1234;
        attrs.mtime = 1700000000;
        FileAttrs huge;
        // This is 2^64 - 1, which a signed 64-bit size cannot hold.
        huge.size = ~0ull;
        // The rows come back sorted by name, not in the order given here: bare, file, huge.
        const QList<RemoteItem> items = remoteItems(
            QStringLiteral("/"), {entry("file", "-", attrs), entry("bare", "-"), entry("huge", "-", huge)});
        QCOMPARE(items.size(), 3);
        const RemoteItem& bare = items[0];
        QCOMPARE(bare.name, QStringLiteral("bare"));
        // Joining to the root must not double the slash.
        QCOMPARE(bare.path, QStringLiteral("/bare"));
        QCOMPARE(bare.size, 0);
        QVERIFY(!bare.modified);
        const RemoteItem& file = items[1];
        QCOMPARE(file.size, 1234);
        QCOMPARE(file.modified->toSecsSinceEpoch(), 1700000000);
        // The oversized value is clamped to 2^63 - 1; a plain cast would show -1.
        QCOMPARE(items[2].size, std::numeric_limits<qint64>::max());
    }

    // Owner and group names come from the long name alone, where it has
    // the form ls writes; the numbers and the mode from the attributes.
    void readsOwnership_data()
    {
        QTest::addColumn<QByteArray>("longname");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("group");
        QTest::newRow("OpenSSH") << QByteArray("-rw-r--r--    1 alice    staff        5 Jan  1 00:00 a")
                                 << QStringLiteral("alice") << QStringLiteral("staff");
        QTest::newRow("numbers") << QByteArray("-rw-r--r-- 1 1000 1000 5 Jan 1 00:00 a")
                                 << QStringLiteral("1000") << QStringLiteral("1000");
        // Tabs separate fields as well as runs of spaces do, and the names are read as UTF-8.
        QTest::newRow("tabs and Chinese") << QByteArray("drwxr-xr-x\t2\t张三\t开发组\t4096 Jan 1 2024 a")
                                          << QStringLiteral("张三") << QStringLiteral("开发组");
        QTest::newRow("empty") << QByteArray() << QString() << QString();
        QTest::newRow("only a mode") << QByteArray("-rw-r--r--") << QString() << QString();
        // Counting fields alone would take staff as the owner and 5 as the group. The missing link
        // count must leave both empty instead.
        QTest::newRow("no link count")
            << QByteArray("-rw-r--r-- alice staff 5 Jan 1 00:00 a") << QString() << QString();
        // The other fields are in place, but a mode of one character is not the form ls writes, so
        // no names are taken.
        QTest::newRow("short mode") << QByteArray("- 1 alice staff 5 Jan 1 00:00 a") << QString()
                                    << QString();
    }
    void readsOwnership()
    {
        QFETCH(QByteArray, longname);
        QFETCH(QString, owner);
        QFETCH(QString, group);
        // 0104755 is a regular file, 0100000, with set-user-ID and 0755. The row drops the type
        // bits and keeps 04755.
        FileAttrs attrs = permissions(0104755);
        attrs.uid = 1000;
        attrs.gid = 50;
        const RemoteItem item =
            remoteItems(QStringLiteral("/"), {NameEntry{QByteArray("a"), longname, attrs}}).at(0);
        QCOMPARE(item.owner, owner);
        QCOMPARE(item.group, group);
        QCOMPARE(item.permissions, std::optional<quint32>(04755));
        QCOMPARE(item.uid, std::optional<quint32>(1000));
        QCOMPARE(item.gid, std::optional<quint32>(50));
        // Missing numbers stay empty rather than becoming 0, which would be root's id.
        const RemoteItem bare = remoteItems(QStringLiteral("/"), {entry("b", "-")}).at(0);
        QVERIFY(!bare.permissions && !bare.uid && !bare.gid);
    }

    void dropsDotsAndSortsFoldersFirst()
    {
        const QList<RemoteItem> items = remoteItems(
            QStringLiteral("/srv"), {entry("x10", "-"), entry(".", "d"), entry("B", "d"), entry("..", "d"),
                                     entry("x9", "-"), entry("a", "d"), entry("文件", "-")});
        QStringList names;
        for (const RemoteItem& item : items)
            names << item.name;
        // Byte order would put B before a and x10 before x9; the expected order ignores case and
        // compares digits as numbers. The place of the fifth name is not checked.
        QCOMPARE(names.mid(0, 4), (QStringList{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("x9"),
                                               QStringLiteral("x10")}));
        QVERIFY(!names.contains(QStringLiteral(".")) && !names.contains(QStringLiteral("..")));
        QCOMPARE(items[0].path, QStringLiteral("/srv/a"));
    }
};

// Needs no display, as only a QCoreApplication is created. The moc file is included below because
// the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestRemoteEntries)
#include "tst_remote_entries.moc"
