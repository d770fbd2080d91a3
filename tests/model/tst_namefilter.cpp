/*
 * Checks which names a NameFilter lets through, and that arrangedEntries() applies it together
 * with hiding and sorting. A table of filter, name and expected answer drives matches(), covering
 * plain text, the two wildcards and characters that a regular expression would treat specially.
 * The last test runs filters over a small listing and compares the rows that remain.
 */
#include "model/EntrySort.h"
#include "model/NameFilter.h"
#include "model/RemoteItem.h"

#include <QTest>

// The rule of a pane's filter field, and the rows it leaves in a pane.
class TestNameFilter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
    void arrangedRowsFollowTheFilter();
};

void TestNameFilter::matches_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    // The typed parameters give each value exactly its column's type, which QTest requires of
    // streamed data.
    const auto row = [](const char* title, const QString& filter, const QString& name, bool shown) {
        QTest::newRow(title) << filter << name << shown;
    };
    row("empty shows all", QString(), QStringLiteral("a.txt"), true);
    row("plain text inside", QStringLiteral("port"), QStringLiteral("report.pdf"), true);
    row("plain text absent", QStringLiteral("port"), QStringLiteral("notes.txt"), false);
    row("case ignored", QStringLiteral("README"), QStringLiteral("readme.md"), true);
    // Ignoring case has to fold Ä to ä, which an ASCII-only comparison would miss.
    row("case ignored beyond ASCII", QStringLiteral("ÄRGER"), QStringLiteral("ärger.txt"), true);
    // A wildcard filter may match any part of the name, like plain text does: the ".1" after
    // ".log" does no harm.
    row("star anywhere", QStringLiteral("*.log"), QStringLiteral("server.log.1"), true);
    row("star in the middle", QStringLiteral("a*z"), QStringLiteral("xabcz"), true);
    // Order counts: the z stands before the a, and nothing follows the a.
    row("star needs the rest", QStringLiteral("a*z"), QStringLiteral("za"), false);
    row("star matches nothing too", QStringLiteral("ab*c"), QStringLiteral("abc"), true);
    row("question mark is one character", QStringLiteral("file?.txt"), QStringLiteral("file1.txt"), true);
    row("question mark needs one", QStringLiteral("file?.txt"), QStringLiteral("file.txt"), false);
    // The question mark takes 书, and the match starts after 年度.
    row("question mark is one Chinese character", QStringLiteral("报告?"), QStringLiteral("年度报告书"),
        true);
    row("Chinese text", QStringLiteral("报告"), QStringLiteral("2024年度报告.docx"), true);
    row("Chinese text absent", QStringLiteral("报告"), QStringLiteral("照片"), false);
    row("plus and brackets literal", QStringLiteral("a+b(1)"), QStringLiteral("a+b(1).txt"), true);
    // As a regular expression "a+b" would match "aab"; here the plus sign itself must be in the
    // name.
    row("plus not a repeat", QStringLiteral("a+b"), QStringLiteral("aab"), false);
    // Were the dot any character, this would match: star takes "a", dot "x", then "t", "x" for the
    // question mark, and "t".
    row("dot literal with a wildcard", QStringLiteral("*.t?t"), QStringLiteral("axtxt"), false);
    row("dot literal with a wildcard, matching", QStringLiteral("*.t?t"), QStringLiteral("a.txt"), true);
    row("brackets and caret literal with a wildcard", QStringLiteral("[^x]*"), QStringLiteral("[^x]1"), true);
    // Read as a character class, "[ab]" would accept "a". Taken literally, the name lacks the
    // brackets.
    row("brackets not a class", QStringLiteral("[ab]*"), QStringLiteral("a"), false);
    // With the C++ escapes undone the filter is c:\$? and the question mark takes the 1.
    row("backslash and dollar literal", QStringLiteral("c:\\$?"), QStringLiteral("c:\\$1"), true);
}

void TestNameFilter::matches()
{
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QCOMPARE(NameFilter(filter).matches(name), shown);
}

void TestNameFilter::arrangedRowsFollowTheFilter()
{
    // The folder has no dot in its name, so "*.*" can tell it from the files, and the sizes differ
    // to make the sort visible.
    const QList<RemoteItem> listed{
        RemoteItem{QStringLiteral("docs"), QStringLiteral("/docs"), true, 0, std::nullopt},
        RemoteItem{QStringLiteral(".hidden.txt"), QStringLiteral("/.hidden.txt"), false, 1, std::nullopt},
        RemoteItem{QStringLiteral("a.txt"), QStringLiteral("/a.txt"), false, 3, std::nullopt},
        RemoteItem{QStringLiteral("b.log"), QStringLiteral("/b.log"), false, 2, std::nullopt}};
    const auto names = [](const QList<RemoteItem>& items) {
        QStringList out;
        for (const RemoteItem& item : items)
            out << item.name;
        return out;
    };
    const EntrySort bySize{EntrySort::Key::size, true};
    // Folders are filtered like files, so docs goes. The hidden file stays because hidden names
    // are asked for here.
    QCOMPARE(names(arrangedEntries(listed, true, EntrySort(), NameFilter(QStringLiteral("TXT")))),
             (QStringList{QStringLiteral(".hidden.txt"), QStringLiteral("a.txt")}));
    // ".hidden.txt" fits the filter but is left out as hidden; the other two come by size, 3
    // before 2.
    QCOMPARE(names(arrangedEntries(listed, false, bySize, NameFilter(QStringLiteral("*.*")))),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.log")}));
    QCOMPARE(names(arrangedEntries(listed, true, EntrySort(), NameFilter(QStringLiteral("zzz")))),
             QStringList());
    // A default filter drops nothing. Whole entries are compared here, not just their names.
    QCOMPARE(arrangedEntries(listed, true, EntrySort(), NameFilter()), listed);
}

QTEST_GUILESS_MAIN(TestNameFilter)
#include "tst_namefilter.moc"
