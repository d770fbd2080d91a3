#include "state/saved/SavedQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <limits>

// The saved queue as the next start reads it back: what encode writes comes
// back whole, and a file damaged, cut short or written by hand gives the
// copies it still names in full, or nothing, and never a crash.
class TestSavedQueue final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void hostileInput_data();
    void hostileInput();
    void everyCutDecodesToNothing();
};

namespace {

// Every field of a decoded copy on one line, so that a table can say what it expects.
QString described(const SavedCopy& copy)
{
    const TransferControl::Order& order = copy.order;
    const ResumePoint partial = order.resume->get();
    return QStringLiteral("%1 %2 %3 site=%4 name=%5 %6 -> %7 size=%8")
               .arg(copy.id.isEmpty() ? QStringLiteral("<no id>") : copy.id,
                    copy.cancelled ? QStringLiteral("cancelled") : QStringLiteral("paused"),
                    order.kind == TransferKind::upload ? QStringLiteral("upload")
                                                       : QStringLiteral("download"),
                    order.siteID, order.name, order.source, order.destination, QString::number(order.size)) +
           QStringLiteral(" partial=%1 whole=%2 of source size=%3 modified=%4")
               .arg(partial.temporary.isEmpty() ? QStringLiteral("<none>") : partial.temporary)
               .arg(partial.bytes)
               .arg(partial.sourceSize)
               .arg(partial.sourceModified);
}

QStringList described(const QList<SavedCopy>& copies)
{
    QStringList lines;
    for (const SavedCopy& copy : copies)
        lines << described(copy);
    return lines;
}

// An upload paused half-way, with its partial file on the server.
SavedCopy upload(const std::function<void(SavedCopy&)>& change = {})
{
    SavedCopy copy{QStringLiteral("job-1"),
                   {TransferKind::upload, QStringLiteral("报告.txt"), QStringLiteral("/home/u/报告.txt"),
                    QStringLiteral("/srv/报告.txt"), 5000, QStringLiteral("site-1")}};
    copy.order.resume->set(
        ResumePoint{QStringLiteral("/srv/.pelinor-0123456789abcdef.part"), 4096, 5000, 1'700'000'000});
    if (change)
        change(copy);
    return copy;
}

// The upload's entry as encode writes it, with change applied.
QJsonObject uploadEntry(const std::function<void(QJsonObject&)>& change = {})
{
    QJsonObject entry = QJsonDocument::fromJson(SavedQueue::encode({upload()})).array().first().toObject();
    if (change)
        change(entry);
    return entry;
}

QByteArray queueOf(const QJsonArray& entries)
{
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// A queue of the one upload, with change applied to its entry.
QByteArray queueWith(const std::function<void(QJsonObject&)>& change)
{
    return queueOf({uploadEntry(change)});
}

// A queue of the one upload, with change applied to its partial file's record.
QByteArray partialWith(const std::function<void(QJsonObject&)>& change)
{
    return queueWith([&change](QJsonObject& entry) {
        QJsonObject partial = entry.value(QStringLiteral("partial")).toObject();
        change(partial);
        entry.insert(QStringLiteral("partial"), partial);
    });
}

// The upload's entry as text, with the first occurrence of from replaced.
QByteArray uploadText(const QByteArray& from, const QByteArray& to)
{
    QByteArray text = queueOf({uploadEntry()});
    const qsizetype at = text.indexOf(from);
    return at < 0 ? QByteArray("<not in the entry: ") + from + '>' : text.replace(at, from.size(), to);
}

void set(QJsonObject& object, const char* key, const QJsonValue& value)
{
    object.insert(QLatin1String(key), value);
}

void drop(QJsonObject& object, const char* key)
{
    object.remove(QLatin1String(key));
}

} // namespace

void TestSavedQueue::roundTrip()
{
    SavedCopy download{QStringLiteral("job-2"),
                       {TransferKind::download, QStringLiteral("a b.bin"),
                        QStringLiteral("/srv/data/a b.bin"), QStringLiteral("/home/u/a b.bin"),
                        std::numeric_limits<qint64>::max(), QStringLiteral("site-2")}};
    // Beyond what a double holds exactly: 64-bit counts must not pass through one.
    download.order.resume->set(ResumePoint{QStringLiteral("/home/u/.pelinor-a1b2c3.part"),
                                           (qint64(1) << 53) + 1, std::numeric_limits<qint64>::max(),
                                           -1'000'000'000'000'000'001});
    SavedCopy fresh{QStringLiteral("job-3"),
                    {TransferKind::upload, QString(), QStringLiteral("/home/u/empty"),
                     QStringLiteral("/srv/empty"), 0, QStringLiteral("site-1")}};
    SavedCopy stray{QString(), upload().order, true};
    const QList<SavedCopy> copies{upload(), download, fresh, stray};

    const QByteArray encoded = SavedQueue::encode(copies);
    QCOMPARE(described(SavedQueue::decode(encoded)), described(copies));
    // Written again, it is the same file.
    QCOMPARE(SavedQueue::encode(SavedQueue::decode(encoded)), encoded);
    QVERIFY(SavedQueue::decode(SavedQueue::encode({})).isEmpty());
}

void TestSavedQueue::hostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QStringList whole{described(upload())};
    const QStringList none;
    const QStringList withoutPartial{described(upload([](SavedCopy& c) { c.order.resume->take(); }))};
    const QStringList sizeUnknown{described(upload([](SavedCopy& c) { c.order.size = 0; }))};

    QTest::newRow("as written") << queueOf({uploadEntry()}) << whole;

    // Not a queue at all.
    QTest::newRow("empty file") << QByteArray() << none;
    QTest::newRow("blanks") << QByteArray(" \n\t ") << none;
    QTest::newRow("zero bytes") << QByteArray(64, '\0') << none;
    QTest::newRow("an object") << QJsonDocument(uploadEntry()).toJson() << none;
    QTest::newRow("a string") << QByteArray("\"[]\"") << none;
    QTest::newRow("a number") << QByteArray("42") << none;
    QTest::newRow("null") << QByteArray("null") << none;
    QTest::newRow("not JSON") << QByteArray("pelinor queue v1\n") << none;
    QTest::newRow("cut short") << queueOf({uploadEntry()}).chopped(7) << none;
    QTest::newRow("garbage after") << queueOf({uploadEntry()}) + "]x" << none;
    QTest::newRow("nested deeply") << QByteArray(100000, '[') + QByteArray(100000, ']') << none;

    // Broken text: a file that does not parse is unreadable as a whole.
    QTest::newRow("broken UTF-8") << uploadText("job-1", "job-\xff\xfe") << none;
    QTest::newRow("cut UTF-8") << uploadText("\xe6\x8a\xa5", "\xe6\x8a") << none;
    QTest::newRow("number too big for a double") << uploadText("\"5000\"", "1e400") << none;

    // Entries that are not copies are passed over, the others kept.
    QTest::newRow("not objects") << queueOf({1, QStringLiteral("job-1"), QJsonValue(), QJsonArray{}, true})
                                 << none;
    QTest::newRow("among others") << queueOf({QJsonValue(), uploadEntry(), QJsonObject{}, 7}) << whole;
    QTest::newRow("an empty object") << queueOf({QJsonObject{}}) << none;

    // A copy lacking what it needs to run again is passed over.
    for (const char* key : {"id", "site", "kind", "source", "destination"}) {
        QTest::addRow("no %s", key) << queueWith([key](QJsonObject& e) { drop(e, key); }) << none;
        QTest::addRow("empty %s", key)
            << queueWith([key](QJsonObject& e) { set(e, key, QString()); }) << none;
        QTest::addRow("%s a number", key) << queueWith([key](QJsonObject& e) { set(e, key, 1); }) << none;
        QTest::addRow("%s an array", key)
            << queueWith([key](QJsonObject& e) { set(e, key, QJsonArray{QStringLiteral("x")}); }) << none;
    }
    QTest::newRow("another kind") << queueWith([](QJsonObject& e) { set(e, "kind", QStringLiteral("move")); })
                                  << none;
    QTest::newRow("kind in capitals")
        << queueWith([](QJsonObject& e) { set(e, "kind", QStringLiteral("UPLOAD")); }) << none;
    QTest::newRow("a stray needs no id") << queueWith([](QJsonObject& e) {
        drop(e, "id");
        set(e, "cancelled", true);
    }) << QStringList{described(SavedCopy{QString(), upload().order, true})};
    QTest::newRow("cancelled not a boolean") << queueWith([](QJsonObject& e) {
        drop(e, "id");
        set(e, "cancelled", QStringLiteral("true"));
    }) << none;
    QTest::newRow("no name") << queueWith([](QJsonObject& e) { drop(e, "name"); })
                             << QStringList{described(upload([](SavedCopy& c) { c.order.name.clear(); }))};
    QTest::newRow("one id twice") << queueOf({uploadEntry(), uploadEntry([](QJsonObject& e) {
                                                  set(e, "source", QStringLiteral("/home/u/other.txt"));
                                              })})
                                  << whole;

    // A size that cannot be read is unknown.
    QTest::newRow("size missing") << queueWith([](QJsonObject& e) { drop(e, "size"); }) << sizeUnknown;
    QTest::newRow("size a number") << queueWith([](QJsonObject& e) { set(e, "size", 5000); }) << sizeUnknown;
    QTest::newRow("size not digits") << queueWith([](QJsonObject& e) {
        set(e, "size", QStringLiteral("5k"));
    }) << sizeUnknown;
    QTest::newRow("size past 64 bits")
        << queueWith([](QJsonObject& e) { set(e, "size", QStringLiteral("9223372036854775808")); })
        << sizeUnknown;
    QTest::newRow("size negative") << queueWith([](QJsonObject& e) {
        set(e, "size", QStringLiteral("-5000"));
    }) << sizeUnknown;
    QTest::newRow("size a huge number")
        << queueWith([](QJsonObject& e) { set(e, "size", 1e300); }) << sizeUnknown;

    // A partial file goes on only from a record that holds together.
    QTest::newRow("no partial") << queueWith([](QJsonObject& e) { drop(e, "partial"); }) << withoutPartial;
    QTest::newRow("partial a string")
        << queueWith([](QJsonObject& e) { set(e, "partial", QStringLiteral("/srv/x")); }) << withoutPartial;
    QTest::newRow("partial without its name")
        << partialWith([](QJsonObject& p) { drop(p, "temporary"); }) << withoutPartial;
    QTest::newRow("partial with an empty name")
        << partialWith([](QJsonObject& p) { set(p, "temporary", QString()); }) << withoutPartial;
    QTest::newRow("partial bytes negative")
        << partialWith([](QJsonObject& p) { set(p, "bytes", QStringLiteral("-1")); }) << withoutPartial;
    QTest::newRow("partial bytes past its source")
        << partialWith([](QJsonObject& p) { set(p, "bytes", QStringLiteral("5001")); }) << withoutPartial;
    QTest::newRow("partial bytes unreadable")
        << partialWith([](QJsonObject& p) { set(p, "bytes", QStringLiteral("lots")); })
        << QStringList{described(upload([](SavedCopy& c) {
               ResumePoint point = c.order.resume->get();
               point.bytes = 0;
               c.order.resume->set(point);
           }))};
    QTest::newRow("partial source unknown") << partialWith([](QJsonObject& p) {
        drop(p, "sourceSize");
        drop(p, "sourceModified");
    }) << QStringList{described(upload([](SavedCopy& c) {
        ResumePoint point = c.order.resume->get();
        point.sourceSize = -1;
        point.sourceModified = -1;
        c.order.resume->set(point);
    }))};
}

void TestSavedQueue::hostileInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(described(SavedQueue::decode(bytes)), expected);
}

void TestSavedQueue::everyCutDecodesToNothing()
{
    // A write cut off anywhere (the file is replaced whole, but a disk can
    // still lose its end) is no queue at all: never a copy made of half an entry.
    const QByteArray whole =
        SavedQueue::encode({upload(), upload([](SavedCopy& c) { c.id = QStringLiteral("job-2"); })});
    for (qsizetype size = 0; size < whole.size(); ++size)
        QVERIFY2(SavedQueue::decode(whole.left(size)).isEmpty(), whole.left(size).constData());
    QCOMPARE(SavedQueue::decode(whole).size(), 2);
}

QTEST_GUILESS_MAIN(TestSavedQueue)
#include "tst_savedqueue.moc"
