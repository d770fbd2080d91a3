#include "state/TransferRate.h"

#include <QTest>

// A copy's speed from its progress reports, and how speeds and times left
// are written.
class TestTransferRate final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void speedOverRecentSeconds();
};

void TestTransferRate::text_data()
{
    QTest::addColumn<double>("perSecond"); // negative: unknown
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("expected");

    constexpr double mib = 1024.0 * 1024.0;
    QTest::newRow("unknown") << -1.0 << qint64(1000) << QString();
    QTest::newRow("bytes") << 512.0 << qint64(1024) << QStringLiteral("512 B/s，剩余 2 秒");
    QTest::newRow("kilobytes, rounded up") << 1536.0 << qint64(1537) << QStringLiteral("1.5 KB/s，剩余 2 秒");
    QTest::newRow("megabytes") << 12.4 * mib << qint64(99 * mib) << QStringLiteral("12.4 MB/s，剩余 8 秒");
    QTest::newRow("just under a megabyte")
        << 1023.99 * 1024 << qint64(1) << QStringLiteral("1.0 MB/s，剩余 1 秒");
    QTest::newRow("gigabytes") << 1.2 * 1024 * mib << qint64(2 * 1024 * mib)
                               << QStringLiteral("1.2 GB/s，剩余 2 秒");
    QTest::newRow("a minute and more")
        << mib << qint64(65 * mib) << QStringLiteral("1.0 MB/s，剩余 1 分 5 秒");
    QTest::newRow("whole minutes") << mib << qint64(120 * mib) << QStringLiteral("1.0 MB/s，剩余 2 分 0 秒");
    QTest::newRow("hours") << mib << qint64((2 * 3600 + 3 * 60 + 30) * mib)
                           << QStringLiteral("1.0 MB/s，剩余 2 小时 3 分");
    QTest::newRow("stalled") << 0.0 << qint64(1000) << QStringLiteral("0 B/s");
    QTest::newRow("nothing left") << 2048.0 << qint64(0) << QStringLiteral("2.0 KB/s");
}

void TestTransferRate::text()
{
    QFETCH(double, perSecond);
    QFETCH(qint64, remaining);
    QFETCH(QString, expected);
    const std::optional<double> speed = perSecond < 0 ? std::nullopt : std::optional<double>(perSecond);
    QCOMPARE(TransferRate::text(speed, remaining), expected);
}

void TestTransferRate::speedOverRecentSeconds()
{
    TransferRate rate;
    QCOMPARE(rate.perSecond(0), std::nullopt);
    // 1 MB a second for ten seconds, a report every 100 ms from 1000 ms on.
    constexpr qint64 mb = 1000 * 1000;
    for (qint64 at = 1000; at <= 1500; at += 100)
        rate.add(at, (at - 1000) * mb / 1000);
    // Half a second of reports is too little to tell.
    QCOMPARE(rate.perSecond(1500), std::nullopt);
    for (qint64 at = 1600; at <= 11000; at += 100)
        rate.add(at, (at - 1000) * mb / 1000);
    QCOMPARE(*rate.perSecond(11000), double(mb));

    // Then 4 MB a second: within one window the old speed is forgotten,
    // which an average since the start would not do.
    for (qint64 at = 11100; at <= 15000; at += 100)
        rate.add(at, 10 * mb + (at - 11000) * 4 * mb / 1000);
    QCOMPARE(*rate.perSecond(15000), double(4 * mb));

    // No reports for a while count as no progress: the speed falls, and
    // once a whole window has passed it is zero.
    QCOMPARE(*rate.perSecond(16500), double(2 * mb));
    QCOMPARE(*rate.perSecond(18000), 0.0);
}

QTEST_GUILESS_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
