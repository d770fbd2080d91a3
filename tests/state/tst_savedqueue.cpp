#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "state/Store.h"
#include "state/saved/QueueSaving.h"
#include "state/saved/SavedQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>

// The saved queue as the next start reads it back: what encode writes comes
// back whole, and a file damaged, cut short or written by hand gives the
// copies it still names in full, or nothing, and never a crash.
class TestSavedQueue final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSettings::isolate(); }
    void roundTrip();
    void hostileInput_data();
    void hostileInput();
    void everyCutDecodesToNothing();
    void aFileItCannotLoadIsKeptAside_data();
    void aFileItCannotLoadIsKeptAside();
    void finishedCopiesShareWrites();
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
               .arg(partial.sourceModified) +
           QStringLiteral(" stamp folder=%1 size=%2 modified=%3 inode=%4")
               .arg(partial.stamp.folder)
               .arg(partial.stamp.size)
               .arg(partial.stamp.modified)
               .arg(partial.stamp.inode);
}

QStringList described(const QList<SavedCopy>& copies)
{
    QStringList lines;
    for (const SavedCopy& copy : copies)
        lines << described(copy);
    return lines;
}

const QString unreadableLine = QStringLiteral("<unreadable>");

// What decode made of a file: its copies, or that it could not read it.
QStringList described(const std::optional<QList<SavedCopy>>& copies)
{
    return copies ? described(*copies) : QStringList{unreadableLine};
}

// An upload paused half-way, with its partial file on the server.
SavedCopy upload(const std::function<void(SavedCopy&)>& change = {})
{
    SavedCopy copy{QStringLiteral("job-1"),
                   {TransferKind::upload, QStringLiteral("报告.txt"), QStringLiteral("/home/u/报告.txt"),
                    QStringLiteral("/srv/报告.txt"), 5000, QStringLiteral("site-1")}};
    copy.order.resume->set(ResumePoint{QStringLiteral("/srv/.pelinor-0123456789abcdef.part"), 4096, 5000,
                                       1'700'000'000, false,
                                       PartialStamp{QStringLiteral("/srv"), 0, 1'700'000'100, -1}});
    if (change)
        change(copy);
    return copy;
}

// The upload's entry as encode writes it, with change applied.
QJsonObject uploadEntry(const std::function<void(QJsonObject&)>& change = {})
{
    QJsonObject entry = QJsonDocument::fromJson(SavedQueue::encode({upload()}))
                            .object()
                            .value(QStringLiteral("copies"))
                            .toArray()
                            .first()
                            .toObject();
    if (change)
        change(entry);
    return entry;
}

// A queue file in the format encode writes, holding entries.
QByteArray queueOf(const QJsonArray& entries)
{
    const QJsonObject file{{QStringLiteral("format"), SavedQueue::format},
                           {QStringLiteral("copies"), entries}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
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
    download.order.resume->set(
        ResumePoint{QStringLiteral("/home/u/.pelinor-a1b2c3.part"), (qint64(1) << 53) + 1,
                    std::numeric_limits<qint64>::max(), -1'000'000'000'000'000'001, false,
                    PartialStamp{QStringLiteral("/home/u"), (qint64(1) << 53) + 3, 1'700'000'000'123'456'789,
                                 std::numeric_limits<qint64>::max()}});
    SavedCopy fresh{QStringLiteral("job-3"),
                    {TransferKind::upload, QString(), QStringLiteral("/home/u/empty"),
                     QStringLiteral("/srv/empty"), 0, QStringLiteral("site-1")}};
    SavedCopy stray{QString(), upload().order, true};
    // Every character a JSON string must escape, and some it must not.
    const QString odd = QStringLiteral("q\"uote\\back/slash\nline\ttab") + QChar(1) + QChar(0x1f) +
                        QChar(0x7f) + QStringLiteral("\u2028 文件 \U0001F600");
    SavedCopy unusual{QStringLiteral("job-\"4\""),
                      {TransferKind::download, odd, QStringLiteral("/srv/") + odd,
                       QStringLiteral("/home/u/") + odd, 7, QStringLiteral("site\\3")}};
    const QList<SavedCopy> copies{upload(), download, fresh, stray, unusual};

    const QByteArray encoded = SavedQueue::encode(copies);
    QCOMPARE(described(SavedQueue::decode(encoded)), described(copies));
    // Written again, it is the same file.
    QCOMPARE(SavedQueue::encode(SavedQueue::decode(encoded).value()), encoded);
    QCOMPARE(described(SavedQueue::decode(SavedQueue::encode({}))), QStringList());
    // The first format, a bare list, still reads.
    const QJsonArray bare =
        QJsonDocument::fromJson(encoded).object().value(QStringLiteral("copies")).toArray();
    QCOMPARE(described(SavedQueue::decode(QJsonDocument(bare).toJson())), described(copies));
}

void TestSavedQueue::hostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QStringList whole{described(upload())};
    const QStringList none;
    const QStringList unreadable{unreadableLine};
    const QStringList withoutPartial{described(upload([](SavedCopy& c) { c.order.resume->take(); }))};
    const QStringList sizeUnknown{described(upload([](SavedCopy& c) { c.order.size = 0; }))};

    QTest::newRow("as written") << queueOf({uploadEntry()}) << whole;

    // Nothing saved.
    QTest::newRow("empty file") << QByteArray() << none;
    QTest::newRow("blanks") << QByteArray(" \n\t ") << none;

    // Not a queue at all: kept aside, not read.
    QTest::newRow("zero bytes") << QByteArray(64, '\0') << unreadable;
    QTest::newRow("an object") << QJsonDocument(uploadEntry()).toJson() << unreadable;
    QTest::newRow("a string") << QByteArray("\"[]\"") << unreadable;
    QTest::newRow("a number") << QByteArray("42") << unreadable;
    QTest::newRow("null") << QByteArray("null") << unreadable;
    QTest::newRow("not JSON") << QByteArray("pelinor queue v1\n") << unreadable;
    QTest::newRow("cut short") << queueOf({uploadEntry()}).chopped(7) << unreadable;
    QTest::newRow("garbage after") << queueOf({uploadEntry()}) + "]x" << unreadable;
    QTest::newRow("nested deeply") << QByteArray(100000, '[') + QByteArray(100000, ']') << unreadable;

    // Broken text: a file that does not parse is unreadable as a whole.
    QTest::newRow("broken UTF-8") << uploadText("job-1", "job-\xff\xfe") << unreadable;
    QTest::newRow("cut UTF-8") << uploadText("\xe6\x8a\xa5", "\xe6\x8a") << unreadable;
    QTest::newRow("number too big for a double") << uploadText("\"5000\"", "1e400") << unreadable;

    QTest::newRow("a later format") << QByteArray(R"({"format":3,"copies":[]})") << unreadable;
    QTest::newRow("no format") << QByteArray(R"({"copies":[]})") << unreadable;
    QTest::newRow("copies not a list") << QByteArray(R"({"format":2,"copies":{}})") << unreadable;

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
    // A partial file is trusted only where its stamp names the folder it was
    // made in: one written before stamps, or edited, names no file of ours.
    QTest::newRow("partial without its stamp")
        << partialWith([](QJsonObject& p) { drop(p, "stamp"); }) << withoutPartial;
    QTest::newRow("stamp not an object")
        << partialWith([](QJsonObject& p) { set(p, "stamp", QStringLiteral("/srv")); }) << withoutPartial;
    QTest::newRow("stamp without its folder") << partialWith([](QJsonObject& p) {
        QJsonObject stamp = p.value(QStringLiteral("stamp")).toObject();
        drop(stamp, "folder");
        p.insert(QStringLiteral("stamp"), stamp);
    }) << withoutPartial;
    QTest::newRow("stamp times unreadable") << partialWith([](QJsonObject& p) {
        QJsonObject stamp = p.value(QStringLiteral("stamp")).toObject();
        set(stamp, "size", QStringLiteral("small"));
        set(stamp, "modified", 17);
        drop(stamp, "inode");
        p.insert(QStringLiteral("stamp"), stamp);
    }) << QStringList{described(upload([](SavedCopy& c) {
        ResumePoint point = c.order.resume->get();
        point.stamp.size = -1;
        point.stamp.modified = -1;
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
    for (qsizetype size = 1; size < whole.size(); ++size)
        QVERIFY2(!SavedQueue::decode(whole.left(size)), whole.left(size).constData());
    QCOMPARE(SavedQueue::decode(whole).value().size(), 2);
}

void TestSavedQueue::aFileItCannotLoadIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("told");
    QTest::newRow("garbage") << QByteArray("\x89PNG not a queue")
                             << QStringLiteral("未完成的传输列表无法读取，已另存为 ");
    QTest::newRow("a later format") << QByteArray(R"({"format":3,"copies":[]})")
                                    << QStringLiteral("未完成的传输列表无法读取，已另存为 ");
    QByteArray huge(SavedQueue::largestFile + 1, ' ');
    huge[0] = '[';
    huge[huge.size() - 1] = ']';
    QTest::newRow("too large") << huge << QStringLiteral("未完成的传输列表超过 32 MiB，没有载入，已另存为 ");
}

void TestSavedQueue::aFileItCannotLoadIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, told);
    TestSettings::clear();
    const QString path = TestSettings::queueFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QString aside;
    {
        ScriptedDialogs dialogs;
        Store store(dialogs);
        QVERIFY(store.transfers().isEmpty());
        const QStringList lines = store.log().lines().filter(told);
        QCOMPARE(lines.size(), 1);
        QVERIFY(store.toast().startsWith(told));
        aside = lines.first().section(told, 1);
    }
    // The next start finds a queue of its own; the one kept aside stays as it was.
    QFile kept(aside);
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(aside));
    QCOMPARE(kept.readAll(), bytes);
    ScriptedDialogs dialogs;
    Store store(dialogs);
    QVERIFY(store.log().lines().filter(QStringLiteral("未完成的传输列表")).isEmpty());
    QFile::remove(aside);
}

void TestSavedQueue::finishedCopiesShareWrites()
{
    // A folder copy of 10,000 small files: they finish a few each turn of
    // the event loop while the others wait in the queue. Each is shown done
    // only once the queue file leaves it out; finishes share writes, and
    // what encoding the queue cost the main thread is printed.
    constexpr int copies = 10000;
    constexpr int perTurn = 25;
    QList<SavedCopy> queued;
    for (int n = 0; n < copies; ++n) {
        const QString name = QStringLiteral("file-%1.txt").arg(n);
        SavedCopy copy{QStringLiteral("job-%1").arg(n),
                       {TransferKind::download, name, QStringLiteral("/srv/tree/") + name,
                        QStringLiteral("/home/u/tree/") + name, 4096, QStringLiteral("site-1")}};
        queued.append(copy);
    }
    QSet<QString> finished;
    qint64 encodings = 0;
    qint64 encodingNs = 0;
    qint64 largestNs = 0;
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("queue.json"));
    QueueSaving saving(path, [&] {
        QElapsedTimer encoding;
        encoding.start();
        QList<SavedCopy> left;
        for (const SavedCopy& copy : std::as_const(queued)) {
            if (!finished.contains(copy.id))
                left.append(copy);
        }
        const QByteArray bytes = SavedQueue::encode(left);
        ++encodings;
        encodingNs += encoding.nsecsElapsed();
        largestNs = std::max(largestNs, encoding.nsecsElapsed());
        return bytes;
    });

    // What the file listed when a row was shown done: read once per write.
    QSet<QString> inFile;
    qint64 fileRead = -1;
    int shown = 0;
    int shownWhileListed = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 longestWait = 0;
    int next = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, this, [&] {
        for (int n = 0; n < perTurn && next < copies; ++n, ++next) {
            const QString id = queued.at(next).id;
            finished.insert(id);
            saving.finished([&, id, at = clock.elapsed()] {
                if (fileRead != encodings) {
                    inFile.clear();
                    for (const SavedCopy& copy :
                         SavedQueue::decode(fileBytes(path)).value_or(QList<SavedCopy>()))
                        inFile.insert(copy.id);
                    fileRead = encodings;
                }
                shownWhileListed += inFile.contains(id) ? 1 : 0;
                longestWait = std::max(longestWait, clock.elapsed() - at);
                ++shown;
            });
        }
        if (next == copies)
            turn.stop();
    });
    turn.start();
    QTRY_COMPARE_WITH_TIMEOUT(shown, copies, 300000);
    const qint64 wall = clock.elapsed();
    QCOMPARE(shownWhileListed, 0);
    QVERIFY2(encodings < copies / perTurn, qPrintable(QString::number(encodings)));
    QCOMPARE(SavedQueue::decode(fileBytes(path)).value().size(), 0);
    qInfo("%d copies finishing %d a turn: %lld writes, encoding %.1f ms of the main thread in %lld ms "
          "(%.1f%%), %.1f ms the largest; a row waited at most %lld ms to show done; a write for each "
          "finish would have encoded for about %.0f ms",
          copies, perTurn, encodings, double(encodingNs) / 1e6, wall,
          100.0 * double(encodingNs) / 1e6 / double(wall), double(largestNs) / 1e6, longestWait,
          double(largestNs) / 1e6 * copies / 2);
}

QTEST_GUILESS_MAIN(TestSavedQueue)
#include "tst_savedqueue.moc"
