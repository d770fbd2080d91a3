/*
 * Checks the texts and comparisons that RemoteItem provides, and the message describeFailure()
 * draws from an exception. Tables of input and expected text drive sizeString(), dateText() and
 * join(). The remaining tests set identity apart from equality and pass an APIFailure both bare
 * and wrapped. The date rows depend on the time zone the process runs in.
 */
#include "model/APIFailure.h"
#include "model/RemoteItem.h"

#include <QException>
#include <QTest>
#include <QTimeZone>

class TestRemoteItem final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeString_data();
    void sizeString();
    void dateText_data();
    void dateText();
    void join_data();
    void join();
    void identityAndEquality();
    void failureDescriptionIsItsMessage();
};

// Units step by 1024. Bytes are written whole, KB and MB with one decimal, GB with two.
void TestRemoteItem::sizeString_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
    // A negative count is not scaled or clamped, just written in bytes.
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5 B");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
    // Exact ties round to even, as printf does.
    QTest::newRow("1280 tie down") << qint64(1280) << QStringLiteral("1.2 KB");
    // 1792 / 1024 is 1.75, halfway between 1.7 and 1.8; the even last digit wins. 1280 gives 1.25
    // and so goes down to 1.2.
    QTest::newRow("1792 tie up") << qint64(1792) << QStringLiteral("1.8 KB");
    QTest::newRow("1.25 MiB tie") << qint64(1310720) << QStringLiteral("1.2 MB");
    // 1207959552 / 1073741824 is 1.125, which ties at the second decimal and goes to the even
    // 1.12.
    QTest::newRow("1.125 GiB tie") << qint64(1207959552) << QStringLiteral("1.12 GB");
    QTest::newRow("1.375 GiB tie") << qint64(1476395008) << QStringLiteral("1.38 GB");
    // The unit follows from the byte count before rounding: one byte short of a MiB is still KB,
    // and 1023.999 is then written as 1024.0.
    QTest::newRow("just under a MiB") << qint64(1048575) << QStringLiteral("1024.0 KB");
    QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
    QTest::newRow("1 GiB") << qint64(1073741824) << QStringLiteral("1.00 GB");
    // GB is the last unit, so the number just grows: 2^63 - 1 bytes over 2^30 rounds to 2^33.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("8589934592.00 GB");
}

void TestRemoteItem::sizeString()
{
    QFETCH(qint64, bytes);
    // QTEST fetches the expected value from the named column itself, so no QFETCH is needed for
    // it.
    QTEST(RemoteItem::sizeString(bytes), "text");
}

void TestRemoteItem::dateText_data()
{
    // The suite runs with TZ=Asia/Shanghai (UTC+8, no daylight saving).
    QTest::addColumn<qint64>("secondsSinceEpoch");
    QTest::addColumn<QString>("text");
    // Midnight UTC is 08:00 at UTC+8.
    QTest::newRow("epoch") << qint64(0) << QStringLiteral("1970-01-01 08:00");
    QTest::newRow("zero padded") << qint64(1704153900) << QStringLiteral("2024-01-02 08:05");
    QTest::newRow("late evening") << qint64(1704207540) << QStringLiteral("2024-01-02 22:59");
    // 16:00 UTC on 2 January: the date has to move to the next day along with the hour.
    QTest::newRow("after midnight") << qint64(1704211200) << QStringLiteral("2024-01-03 00:00");
}

void TestRemoteItem::dateText()
{
    QFETCH(qint64, secondsSinceEpoch);
    // The time is handed over in UTC, so dateText() has to convert it to local time itself.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
    QTEST(RemoteItem::dateText(when), "text");
    // Asking again for the same time must give the same text.
    QCOMPARE(RemoteItem::dateText(when), RemoteItem::dateText(when));
}

void TestRemoteItem::join_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("etc") << QStringLiteral("/etc");
    QTest::newRow("trailing slash") << QStringLiteral("/home/a/") << QStringLiteral("x")
                                    << QStringLiteral("/home/a/x");
    // An empty folder adds no slash, which would turn a relative name into one under the root.
    QTest::newRow("empty folder") << QString() << QStringLiteral("x") << QStringLiteral("x");
    QTest::newRow("plain") << QStringLiteral("/home/a") << QStringLiteral("x") << QStringLiteral("/home/a/x");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("x") << QStringLiteral("./x");
    // Joining only puts text together; ".." is kept and not resolved.
    QTest::newRow("parent unresolved")
        << QStringLiteral("/home/a") << QStringLiteral("..") << QStringLiteral("/home/a/..");
    QTest::newRow("chinese") << QStringLiteral("/") << QStringLiteral("新建文件夹")
                             << QStringLiteral("/新建文件夹");
}

void TestRemoteItem::join()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTEST(RemoteItem::join(folder, name), "path");
}

void TestRemoteItem::identityAndEquality()
{
    const RemoteItem a{QStringLiteral("f"), QStringLiteral("/d/f"), false, 1, std::nullopt};
    RemoteItem b = a;
    b.size = 2;
    // A changed size leaves the id alone but makes the items unequal, so a row can be recognised
    // after its details change.
    QCOMPARE(a.id(), b.id());
    QVERIFY(a != b);
    RemoteItem dated = a;
    dated.modified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // No date is not the same as a date at the epoch, for equality or for the hash.
    QVERIFY(a != dated);
    QVERIFY(qHash(a) != qHash(dated));
    QCOMPARE(a, RemoteItem(a));
}

// QUnhandledException carries the original exception inside it, so describeFailure() must look
// through the wrapper to reach the message.
void TestRemoteItem::failureDescriptionIsItsMessage()
{
    const std::exception_ptr error = std::make_exception_ptr(APIFailure(QStringLiteral("还没有连接")));
    QCOMPARE(describeFailure(error), QStringLiteral("还没有连接"));
    // As it arrives through QtConcurrent, wrapped.
    QCOMPARE(describeFailure(std::make_exception_ptr(QUnhandledException(error))),
             QStringLiteral("还没有连接"));
}

QTEST_GUILESS_MAIN(TestRemoteItem)
#include "tst_remoteitem.moc"
