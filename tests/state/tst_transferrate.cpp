#include "state/transfers/TransferRate.h"

#include <QTest>

// A copy's speed from its progress reports.
class TestTransferRate final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void speedOverRecentSeconds();
};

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
