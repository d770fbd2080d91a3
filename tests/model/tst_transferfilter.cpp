/*
 * Checks transferFilter::shows for pairs of filter and phase, and the conversion of a filter to
 * text and back. The first table is computed, crossing four filters with the phases listed below,
 * while the second is written out by hand. Each table feeds the slot it is named after, one row
 * per run.
 */
#include "model/TransferFilter.h"

#include <QTest>

// Needed so that the enums can be carried as column values by Qt Test.
Q_DECLARE_METATYPE(TransferFilter)
Q_DECLARE_METATYPE(TransferPhase)

// Which rows each of the transfer list's filters shows, and the form the
// choice is kept in.
class TestTransferFilter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shows_data();
    void shows();
    void keptAsText_data();
    void keptAsText();
};

namespace {

const QList<std::pair<TransferPhase, const char*>> phases{
    {TransferPhase::copying, "copying"},
    {TransferPhase::waitingForLink, "waiting for the link"},
    {TransferPhase::paused, "paused"},
    {TransferPhase::done, "done"},
    {TransferPhase::doneInPlace, "done in place"},
    {TransferPhase::doneRestarted, "done, begun again"},
    {TransferPhase::failed, "failed"},
};

} // namespace

void TestTransferFilter::shows_data()
{
    QTest::addColumn<TransferFilter>("filter");
    QTest::addColumn<TransferPhase>("phase");
    QTest::addColumn<bool>("expected");

    for (const auto& [phase, name] : phases) {
        // Worked out by exclusion: a phase added to the list counts as ended unless it is named
        // here as well.
        const bool ended = phase != TransferPhase::copying && phase != TransferPhase::waitingForLink &&
                           phase != TransferPhase::paused;
        const bool failed = phase == TransferPhase::failed;
        QTest::addRow("全部, %s", name) << TransferFilter::all << phase << true;
        // A paused copy is not under way, but it is not over either.
        QTest::addRow("进行中, %s", name) << TransferFilter::inProgress << phase << !ended;
        QTest::addRow("失败, %s", name) << TransferFilter::failed << phase << failed;
        // Covers the three ways of being done. For doneInPlace, ended is true and failed is false,
        // so the filters all and done show it and the other two do not.
        QTest::addRow("完成, %s", name) << TransferFilter::done << phase << (ended && !failed);
    }
}

void TestTransferFilter::shows()
{
    QFETCH(TransferFilter, filter);
    QFETCH(TransferPhase, phase);
    QTEST(transferFilter::shows(filter, phase), "expected");
}

void TestTransferFilter::keptAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TransferFilter>("expected");
    QTest::addColumn<bool>("written"); // the form toText writes

    QTest::newRow("all") << QStringLiteral("all") << TransferFilter::all << true;
    QTest::newRow("in progress") << QStringLiteral("inProgress") << TransferFilter::inProgress << true;
    QTest::newRow("failed") << QStringLiteral("failed") << TransferFilter::failed << true;
    QTest::newRow("done") << QStringLiteral("done") << TransferFilter::done << true;
    // Reading falls back to all for an empty or unknown text, and the match heeds case, as the
    // next row shows. toText writes neither form, hence false.
    QTest::newRow("nothing kept") << QString() << TransferFilter::all << false;
    QTest::newRow("unknown") << QStringLiteral("Failed") << TransferFilter::all << false;
}

void TestTransferFilter::keptAsText()
{
    QFETCH(QString, text);
    QFETCH(TransferFilter, expected);
    QFETCH(bool, written);
    QCOMPARE(transferFilter::fromText(text), expected);
    QCOMPARE(transferFilter::toText(expected) == text, written);
}

QTEST_GUILESS_MAIN(TestTransferFilter)
#include "tst_transferfilter.moc"
