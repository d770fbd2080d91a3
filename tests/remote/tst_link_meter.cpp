// What a connection makes of its measured link: bytes in flight near one
// bandwidth-delay product plus a margin, and more uploads at once where
// round trips are long. Time is given, never waited for.
#include "remote/connection/LinkMeter.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;
using Clock = LinkMeter::Clock;
constexpr qint64 mib = 1024 * 1024;

// A copy delivering bytesPerSecond for a second, in steps of a tenth.
void deliver(LinkMeter& meter, double bytesPerSecond, Clock::time_point& now)
{
    for (int step = 0; step < 10; ++step) {
        now += 100ms;
        meter.delivered(qint64(bytesPerSecond / 10), now);
    }
}

} // namespace

class TestLinkMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void budgetFollowsTheBandwidthDelayProduct_data()
    {
        QTest::addColumn<int>("roundTripMs");
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<qint64>("least");
        QTest::addColumn<qint64>("most");
        // 12.5 MB/s over 200 ms: 2.5 MB in flight fill it; a queue of more
        // than a fraction of a round trip's worth would hold listings back.
        QTest::newRow("far, 100 Mbit/s") << 200 << 12.5e6 << qint64(2'500'000) << qint64(3'500'000);
        QTest::newRow("far, 500 Mbit/s") << 250 << 62.5e6 << qint64(15'600'000) << qint64(32 * mib);
        // A near, fast link needs little: the least budget.
        QTest::newRow("loopback") << 0 << 450e6 << qint64(2 * mib) << qint64(2 * mib);
    }
    void budgetFollowsTheBandwidthDelayProduct()
    {
        QFETCH(int, roundTripMs);
        QFETCH(double, bytesPerSecond);
        QFETCH(qint64, least);
        QFETCH(qint64, most);
        LinkMeter meter;
        meter.roundTrip(std::chrono::milliseconds(roundTripMs) + 50us);
        Clock::time_point now{};
        deliver(meter, bytesPerSecond, now);
        QVERIFY2(meter.budget() >= least, qPrintable(QString::number(meter.budget())));
        QVERIFY2(meter.budget() <= most, qPrintable(QString::number(meter.budget())));
    }

    // While the rate grows the budget stays two round trips ahead of it,
    // and settles near one bandwidth-delay product once the rate does.
    void budgetRampsWhileTheRateGrowsThenSettles()
    {
        LinkMeter meter;
        meter.roundTrip(200ms);
        Clock::time_point now{};
        meter.delivered(0, now);
        // Half as much again per round trip: a rate still growing.
        double bytesPerSecond = 1e6;
        for (; bytesPerSecond < 16e6; bytesPerSecond *= 1.5) {
            now += 200ms;
            meter.delivered(qint64(bytesPerSecond / 5), now);
            QVERIFY2(meter.budget() >= qint64(2 * 0.2 * bytesPerSecond),
                     qPrintable(QString::number(meter.budget())));
        }
        deliver(meter, bytesPerSecond, now);
        const double bdp = 0.2 * bytesPerSecond;
        QVERIFY2(meter.budget() >= qint64(bdp) && meter.budget() <= qint64(1.2 * bdp),
                 qPrintable(QString::number(meter.budget())));
    }

    void shortestRoundTripWinsAndRateKeepsRecentPeak()
    {
        LinkMeter meter;
        QCOMPARE(meter.budget(), 2 * mib); // nothing measured yet
        meter.roundTrip(300ms);
        meter.roundTrip(100ms); // an answer that did not wait behind data
        meter.roundTrip(900ms);
        QVERIFY(meter.shortestRoundTrip() == std::optional<Clock::duration>(100ms));

        Clock::time_point now{};
        deliver(meter, 40e6, now);
        const qint64 busy = meter.budget();
        QVERIFY(busy > 4 * mib);
        // A quiet spell does not forget the link's rate at once.
        now += 5s;
        meter.delivered(1000, now);
        QCOMPARE(meter.budget(), busy);
    }

    void uploadsGrowWithTheRoundTrip()
    {
        LinkMeter near;
        near.roundTrip(200us);
        LinkMeter far;
        far.roundTrip(200ms);
        QCOMPARE(near.uploads(62), 32);
        QCOMPARE(far.uploads(62), 62);
        QCOMPARE(far.uploads(3), 3); // never more than the handles allow
        QCOMPARE(LinkMeter().uploads(62), 32);
    }
};

QTEST_GUILESS_MAIN(TestLinkMeter)
#include "tst_link_meter.moc"
