/*
 * Checks how arrangedEntries() orders and filters a pane's entries, and how EntrySort turns into
 * text and back. A fixed four-entry listing goes through each sort key, and the resulting names
 * are compared with a written-out order. The same expectation is then applied to a shortened
 * listing and to LocalItem copies, so both entry types must sort alike. The other tests cover
 * hidden names, the shared list returned when there is nothing to change, and the fallback for
 * text that can't be read.
 */
#include "model/EntrySort.h"
#include "model/LocalItem.h"
#include "model/RemoteItem.h"

#include <QTest>
#include <QTimeZone>

// The order a pane shows its entries in: hidden names left out or not, the
// listing's order or one column's, up or down, folders first.
class TestEntrySort final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs the two by name: arranged() runs once for each row that arranged_data() adds.
    void arranged_data();
    void arranged();
    void hiddenEntries();
    void listingKeptWithoutCopy();
    void text_data();
    void text();
};

namespace {

// Given in UTC, so the time zone of the machine running the tests has no part in the order.
const QDateTime early(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
const QDateTime late(QDate(2024, 6, 1), QTime(8, 0), QTimeZone::utc());

// A listing in the order the listings come in: folders first, then names.
QList<RemoteItem> listing()
{
    // The sizes run against the names, so a sort by size that left the listing alone would fail.
    // b.txt has no date, to show where an unknown one goes.
    return {RemoteItem{QStringLiteral("photos"), QStringLiteral("/p"), true, 0, late},
            RemoteItem{QStringLiteral("a.txt"), QStringLiteral("/a"), false, 300, late},
            RemoteItem{QStringLiteral("b.txt"), QStringLiteral("/b"), false, 100, std::nullopt},
            RemoteItem{QStringLiteral("c.txt"), QStringLiteral("/c"), false, 200, early}};
}

// A template, so that remote and local lists can be compared by the same expected names.
template <typename Entry> QStringList names(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& entry : entries)
        out << entry.name;
    return out;
}

} // namespace

// addColumn() and QFETCH carry the key as a meta-type. The macro has to stand at global scope, so
// it comes after the anonymous namespace closes.
Q_DECLARE_METATYPE(EntrySort::Key)

void TestEntrySort::arranged_data()
{
    QTest::addColumn<EntrySort::Key>("key");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");
    const QString p = QStringLiteral("photos");
    const QString a = QStringLiteral("a.txt");
    const QString b = QStringLiteral("b.txt");
    const QString c = QStringLiteral("c.txt");
    using Key = EntrySort::Key;
    QTest::newRow("listing order") << Key::listing << false << QStringList{p, a, b, c};
    QTest::newRow("name") << Key::name << false << QStringList{p, a, b, c};
    QTest::newRow("name reversed") << Key::name << true << QStringList{p, c, b, a};
    QTest::newRow("size") << Key::size << false << QStringList{p, b, c, a};
    // The folder's size of 0 is the smallest, yet it stays on top: reversing turns round the files
    // (300, 200, 100) but not the rule that folders come first.
    QTest::newRow("size reversed") << Key::size << true << QStringList{p, a, c, b};
    // A missing date sorts below any known one: b.txt (none), c.txt (January), a.txt (June).
    // Reversed, b.txt goes last.
    QTest::newRow("date, unknown first") << Key::date << false << QStringList{p, b, c, a};
    QTest::newRow("date reversed") << Key::date << true << QStringList{p, a, c, b};
}

void TestEntrySort::arranged()
{
    QFETCH(EntrySort::Key, key);
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);
    const EntrySort sort{key, descending};
    QCOMPARE(names(arrangedEntries(listing(), true, sort)), expected);
    // Another listing in the same order, and local entries alike.
    QList<RemoteItem> again = listing();
    // Index 1 is a.txt in the listing. In the expected names its place changes with the row, so
    // there it is removed by name.
    again.removeAt(1);
    expected.removeOne(QStringLiteral("a.txt"));
    QCOMPARE(names(arrangedEntries(again, true, sort)), expected);
    QList<LocalItem> local;
    // LocalItem takes the path before the name, RemoteItem the name before the path.
    for (const RemoteItem& item : std::as_const(again))
        local.append(LocalItem{item.path, item.name, item.isDir, item.size, item.modified});
    QCOMPARE(names(arrangedEntries(local, true, sort)), expected);
}

void TestEntrySort::hiddenEntries()
{
    QList<RemoteItem> items = listing();
    // One hidden file at the end and one hidden folder at the front, so leaving them out must work
    // at both ends and for both kinds.
    items.append(RemoteItem{QStringLiteral(".profile"), QStringLiteral("/.profile"), false, 10, early});
    items.prepend(RemoteItem{QStringLiteral(".config"), QStringLiteral("/.config"), true, 0, early});
    // The parentheses round the braced list keep its commas from splitting the macro's arguments.
    QCOMPARE(names(arrangedEntries(items, false, EntrySort())),
             (QStringList{QStringLiteral("photos"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                          QStringLiteral("c.txt")}));
    QCOMPARE(names(arrangedEntries(items, false, EntrySort{EntrySort::Key::size, true})),
             (QStringList{QStringLiteral("photos"), QStringLiteral("a.txt"), QStringLiteral("c.txt"),
                          QStringLiteral("b.txt")}));
    QCOMPARE(arrangedEntries(items, true, EntrySort()).size(), 6);
}

void TestEntrySort::listingKeptWithoutCopy()
{
    // Nothing to leave out or reorder: the very same list, however long.
    const QList<RemoteItem> items = listing();
    const QList<RemoteItem> shown = arrangedEntries(items, true, EntrySort());
    // Equal data pointers mean both lists share one buffer. Comparing the contents would pass for
    // a copy too.
    QCOMPARE(shown.constData(), items.constData());
}

void TestEntrySort::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EntrySort::Key>("key");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("written");
    using Key = EntrySort::Key;
    QTest::newRow("size down") << QStringLiteral("size desc") << Key::size << true
                               << QStringLiteral("size desc");
    QTest::newRow("date up") << QStringLiteral("date asc") << Key::date << false
                             << QStringLiteral("date asc");
    QTest::newRow("name up") << QStringLiteral("name asc") << Key::name << false
                             << QStringLiteral("name asc");
    QTest::newRow("nothing saved") << QString() << Key::listing << false << QStringLiteral("listing asc");
    QTest::newRow("unknown column") << QStringLiteral("colour asc") << Key::listing << false
                                    << QStringLiteral("listing asc");
    // One bad word discards the whole text: "size sideways" loses its valid column as well and is
    // written back as the default.
    QTest::newRow("unknown order") << QStringLiteral("size sideways") << Key::listing << false
                                   << QStringLiteral("listing asc");
}

void TestEntrySort::text()
{
    QFETCH(QString, text);
    QFETCH(EntrySort::Key, key);
    QFETCH(bool, descending);
    QFETCH(QString, written);
    const EntrySort sort = EntrySort::fromText(text);
    QCOMPARE(sort, (EntrySort{key, descending}));
    QCOMPARE(sort.toText(), written);
}

QTEST_APPLESS_MAIN(TestEntrySort)
#include "tst_entrysort.moc"
