// Which ranges a pipelined copy asks for: short and out-of-order answers,
// the end of the file, sizes that were unknown or wrong, a copy that goes on
// from a partial file, and how far the file is whole meanwhile.
#include "remote/transfer/ChunkPlanner.h"
#include "remote/transfer/WholePrefix.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

using Chunk = ChunkPlanner::Chunk;

// Plays a file of fileSize bytes against the planner, going on from start:
// every answer is short by a random amount and answers come back in random
// order. Returns the bytes covered, or -1 if any byte from start on was
// covered twice or never, one before start was asked for, or the whole
// prefix ever claimed a byte that had not arrived.
qint64 play(qint64 expected, qint64 fileSize, quint32 chunkSize, quint32 seed, qint64 start = 0)
{
    ChunkPlanner planner(expected, chunkSize, 8, start);
    WholePrefix whole(start);
    QRandomGenerator random(seed);
    std::vector<Chunk> inFlight;
    std::vector<int> covered(size_t(fileSize), 0);
    for (int steps = 0; steps < 100000 && !planner.finished(); ++steps) {
        while (const auto chunk = planner.next())
            inFlight.push_back(*chunk);
        if (inFlight.empty())
            return -1;
        const size_t pick = random.bounded(quint32(inFlight.size()));
        const Chunk chunk = inFlight[pick];
        inFlight.erase(inFlight.begin() + qsizetype(pick));
        const qint64 available = std::max<qint64>(0, std::min<qint64>(chunk.length, fileSize - chunk.offset));
        const quint32 answer = available == 0 ? 0 : quint32(1 + random.bounded(quint32(available)));
        if (chunk.offset < start)
            return -1;
        for (qint64 i = chunk.offset; i < chunk.offset + answer; ++i)
            ++covered[size_t(i)];
        planner.completed(chunk, answer);
        whole.add(chunk.offset, answer);
        if (std::any_of(covered.begin() + start, covered.begin() + std::min(whole.bytes(), fileSize),
                        [](int n) { return n == 0; }))
            return -1;
    }
    if (!planner.finished() || planner.end() != fileSize || whole.bytes() != fileSize)
        return -1;
    if (std::any_of(covered.begin() + start, covered.end(), [](int n) { return n != 1; }))
        return -1;
    return *planner.end();
}

} // namespace

class TestChunkPlanner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coversEveryByteOnce_data()
    {
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("start");
        QTest::newRow("empty file") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("size known") << qint64(10000) << qint64(10000) << qint64(0);
        QTest::newRow("size unknown") << qint64(0) << qint64(10000) << qint64(0);
        QTest::newRow("file shrank") << qint64(10000) << qint64(3333) << qint64(0);
        QTest::newRow("file grew") << qint64(3333) << qint64(10000) << qint64(0);
        QTest::newRow("exact multiple of the chunk") << qint64(4096) << qint64(4096) << qint64(0);
        QTest::newRow("going on from a partial file") << qint64(10000) << qint64(10000) << qint64(4321);
        QTest::newRow("partial file already whole") << qint64(10000) << qint64(10000) << qint64(10000);
    }
    void coversEveryByteOnce()
    {
        QFETCH(qint64, expected);
        QFETCH(qint64, size);
        QFETCH(qint64, start);
        for (quint32 seed = 1; seed <= 20; ++seed)
            QCOMPARE(play(expected, size, 512, seed, start), size);
    }

    void fillsTheWindowWhenTheSizeIsKnown()
    {
        ChunkPlanner planner(100 * 1024, 1024, 64);
        int issued = 0;
        while (planner.next())
            ++issued;
        QCOMPARE(issued, 64);
    }

    void rampsUpPastTheKnownSize()
    {
        ChunkPlanner planner(0, 1024, 64);
        const auto first = planner.next();
        QVERIFY(first && first->speculative);
        QVERIFY(!planner.next()); // one probe until data shows there is more
        planner.completed(*first, 1024);
        int issued = 0;
        while (planner.next())
            ++issued;
        QCOMPARE(issued, 2); // data came: twice as many probes
    }

    void stopsAtTheEnd()
    {
        ChunkPlanner planner(2048, 1024, 64);
        std::vector<Chunk> chunks;
        while (const auto chunk = planner.next())
            chunks.push_back(*chunk);
        QCOMPARE(chunks.size(), size_t(3)); // two of data and one probe for the end
        planner.completed(chunks[2], 0);
        planner.completed(chunks[0], 1024);
        QVERIFY(!planner.finished());
        planner.completed(chunks[1], 1024);
        QVERIFY(planner.finished());
        QCOMPARE(planner.end(), std::optional<qint64>(2048));
        QVERIFY(!planner.next());
    }

    void probesTheEndWithASmallRequest()
    {
        ChunkPlanner planner(64 * 1024, 256 * 1024, 64);
        const auto data = planner.next();
        const auto probe = planner.next();
        QVERIFY(data && !data->speculative);
        QCOMPARE(data->length, 64u * 1024);
        QVERIFY(probe && probe->speculative);
        QCOMPARE(probe->length, ChunkPlanner::probeSize);
        // The file grew: what follows asks for whole requests.
        planner.completed(*data, data->length);
        planner.completed(*probe, probe->length);
        const auto more = planner.next();
        QVERIFY(more && more->speculative);
        QCOMPARE(more->length, 256u * 1024);
    }

    void aFailedRequestIsNotAnEnd()
    {
        ChunkPlanner planner(1024, 1024, 64);
        const auto chunk = planner.next();
        planner.abandoned(*chunk);
        QVERIFY(!planner.finished());
        QCOMPARE(planner.inFlight(), 0);
    }
};

QTEST_GUILESS_MAIN(TestChunkPlanner)
#include "tst_chunk_planner.moc"
