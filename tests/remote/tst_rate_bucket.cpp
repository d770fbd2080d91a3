// What a speed limit lets a connection's copies send: requests go out while
// the bucket holds anything, and over ten seconds no more than the limit
// and a tenth of a second's burst pass. Time is given, never waited for.
#include "remote/connection/RateBucket.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;
using Clock = RateBucket::Clock;

// Requests of requestSize sent whenever the bucket allows, looked at every
// step, for span: the bytes that went out.
qint64 sendFor(RateBucket& bucket, qint64 requestSize, Clock::duration step, Clock::duration span,
               Clock::time_point& now)
{
    qint64 sent = 0;
    for (const Clock::time_point end = now + span; now < end; now += step) {
        while (bucket.allows(now)) {
            bucket.spend(requestSize);
            sent += requestSize;
        }
    }
    return sent;
}

} // namespace

class TestRateBucket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unlimitedAlwaysAllows()
    {
        RateBucket bucket;
        QVERIFY(!bucket.limited());
        bucket.spend(1 << 30);
        QVERIFY(bucket.allows(Clock::time_point()));
        QVERIFY(!bucket.drained());
    }

    void holdsWithinATenthOverTenSeconds_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("requestSize");
        QTest::addColumn<int>("stepMs");
        QTest::newRow("1 MB/s, 256 KiB writes") << qint64(1'000'000) << qint64(256 * 1024) << 1;
        QTest::newRow("1 MB/s, 32 KiB reads, coarse loop") << qint64(1'000'000) << qint64(32 * 1024) << 50;
        QTest::newRow("200 KB/s, 32 KiB reads") << qint64(200'000) << qint64(32 * 1024) << 10;
        QTest::newRow("100 MB/s, 256 KiB writes") << qint64(100'000'000) << qint64(256 * 1024) << 1;
    }

    void holdsWithinATenthOverTenSeconds()
    {
        QFETCH(qint64, rate);
        QFETCH(qint64, requestSize);
        QFETCH(int, stepMs);
        RateBucket bucket;
        Clock::time_point now;
        bucket.setRate(rate, now);
        const qint64 sent = sendFor(bucket, requestSize, std::chrono::milliseconds(stepMs), 10s, now);
        const qint64 expected = rate * 10;
        QVERIFY2(sent <= expected + expected / 10, qPrintable(QString::number(sent)));
        QVERIFY2(sent >= expected - expected / 10 - requestSize, qPrintable(QString::number(sent)));
    }

    void idleTimeBurstsLittle()
    {
        RateBucket bucket;
        Clock::time_point now;
        bucket.setRate(1'000'000, now);
        now += 60s;
        // A minute idle is worth a tenth of a second, not a minute.
        qint64 sent = 0;
        while (bucket.allows(now)) {
            bucket.spend(1000);
            sent += 1000;
        }
        QCOMPARE(sent, qint64(100'000));
    }

    void refilledAtIsWhenItAllowsAgain()
    {
        RateBucket bucket;
        Clock::time_point now;
        bucket.setRate(1'000'000, now);
        now += 1s;
        QVERIFY(bucket.allows(now));
        bucket.spend(300'000); // 100 KB held: 200 KB owed
        QVERIFY(!bucket.allows(now));
        QVERIFY(bucket.drained());
        const Clock::time_point at = bucket.refilledAt();
        QVERIFY(at > now + 199ms && at < now + 201ms);
        QVERIFY(!bucket.allows(at - 1ms));
        QVERIFY(bucket.allows(at));
    }

    void changedWhileRunning()
    {
        RateBucket bucket;
        Clock::time_point now;
        bucket.setRate(1'000'000, now);
        const qint64 fast = sendFor(bucket, 32 * 1024, 1ms, 5s, now);
        bucket.setRate(100'000, now);
        const qint64 slow = sendFor(bucket, 32 * 1024, 1ms, 5s, now);
        QVERIFY(fast > 4'500'000 && fast < 5'500'000);
        QVERIFY2(slow > 450'000 - 32 * 1024 && slow < 550'000, qPrintable(QString::number(slow)));
        bucket.setRate(0, now);
        QVERIFY(!bucket.limited());
        QVERIFY(bucket.allows(now));
    }
};

QTEST_GUILESS_MAIN(TestRateBucket)
#include "tst_rate_bucket.moc"
