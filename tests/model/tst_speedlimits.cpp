// How the global and a site's speed limits join: the lower of each
// direction applies, and none counts as no limit.
#include "model/SpeedLimits.h"

#include <QTest>

class TestSpeedLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lowerOf_data()
    {
        QTest::addColumn<qint64>("global");
        QTest::addColumn<qint64>("site");
        QTest::addColumn<qint64>("applies");
        QTest::newRow("neither") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("global only") << qint64(1000) << qint64(0) << qint64(1000);
        // 0 stands for no limit, so it must not win as the smaller number: of 0 and 2000, 2000
        // applies.
        QTest::newRow("site only") << qint64(0) << qint64(2000) << qint64(2000);
        QTest::newRow("site lower") << qint64(5000) << qint64(2000) << qint64(2000);
        QTest::newRow("global lower") << qint64(1000) << qint64(2000) << qint64(1000);
    }
    void lowerOf()
    {
        QFETCH(qint64, global);
        QFETCH(qint64, site);
        QFETCH(qint64, applies);
        // The row is tried as upload and then as download while the other direction stays at 0, so
        // a value that leaked across would show.
        QCOMPARE(SpeedLimits::lowerOf({global, 0}, {site, 0}), (SpeedLimits{applies, 0}));
        QCOMPARE(SpeedLimits::lowerOf({0, global}, {0, site}), (SpeedLimits{0, applies}));
        // any() is expected false in the first row alone, where neither side sets a limit.
        QCOMPARE(SpeedLimits::lowerOf({0, global}, {0, site}).any(), applies > 0);
    }
};

QTEST_GUILESS_MAIN(TestSpeedLimits)
#include "tst_speedlimits.moc"
