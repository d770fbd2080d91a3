// Upload blocks leave in the order their reads were issued, whatever order
// the reads finish in: tickets ready in any order, skipped tickets, and
// what is held back meanwhile.
#include "remote/transfer/InOrderQueue.h"

#include <QTest>

class TestInOrderQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leavesInTicketOrder_data();
    void leavesInTicketOrder();
};

void TestInOrderQueue::leavesInTicketOrder_data()
{
    // Tickets 0..n-1 become ready in the given order; -1 marks a ticket
    // skipped (its read failed or hit the end). After each step, the items
    // that left so far.
    QTest::addColumn<QList<int>>("readyOrder");
    QTest::addColumn<QList<int>>("skipped");
    QTest::addColumn<QList<int>>("heldAfterEach");
    QTest::addColumn<QList<int>>("left");

    QTest::newRow("in order") << QList<int>{0, 1, 2} << QList<int>{} << QList<int>{0, 0, 0}
                              << QList<int>{0, 1, 2};
    QTest::newRow("reversed") << QList<int>{2, 1, 0} << QList<int>{} << QList<int>{1, 2, 0}
                              << QList<int>{0, 1, 2};
    QTest::newRow("one slow read holds the rest")
        << QList<int>{1, 2, 3, 0} << QList<int>{} << QList<int>{1, 2, 3, 0} << QList<int>{0, 1, 2, 3};
    QTest::newRow("skipped ticket lets the next go")
        << QList<int>{2, 1, 0} << QList<int>{1} << QList<int>{1, 2, 0} << QList<int>{0, 2};
    QTest::newRow("every ticket skipped")
        << QList<int>{1, 0} << QList<int>{0, 1} << QList<int>{1, 0} << QList<int>{};
}

void TestInOrderQueue::leavesInTicketOrder()
{
    QFETCH(QList<int>, readyOrder);
    QFETCH(QList<int>, skipped);
    QFETCH(QList<int>, heldAfterEach);
    QFETCH(QList<int>, left);

    InOrderQueue<int> queue;
    for (qsizetype i = 0; i < readyOrder.size(); ++i)
        QCOMPARE(queue.take(), quint64(i));
    QList<int> out;
    for (qsizetype step = 0; step < readyOrder.size(); ++step) {
        const int ticket = readyOrder[step];
        if (skipped.contains(ticket))
            queue.skip(quint64(ticket));
        else
            queue.ready(quint64(ticket), ticket);
        queue.drain([&out](int item) { out << item; });
        QCOMPARE(queue.held(), qsizetype(heldAfterEach[step]));
        // Nothing ever leaves ahead of an earlier ticket.
        QVERIFY(std::is_sorted(out.begin(), out.end()));
    }
    QCOMPARE(out, left);
}

QTEST_APPLESS_MAIN(TestInOrderQueue)
#include "tst_in_order_queue.moc"
