#include "TestFiles.h"
#include "TestFolder.h"

#include "state/editing/EditWatch.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdio>

// The watch on a file opened for editing, on a real file: a save made while
// the last report is still being checked is reported in its turn, however
// the editor saves and wherever the check runs, so that the check of the
// last save always follows it.
class TestEditWatch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSaveDuringTheCheckIsReportedAgain_data();
    void aSaveDuringTheCheckIsReportedAgain();
};

namespace {

// How an editor writes a save.
enum class Save {
    inPlace,     // over the file's own bytes
    byRename,    // a new file renamed over the old one: the old file's watch ends
    afterBackup, // the old file renamed aside, then a new one written at its name
};

void save(const QString& file, const QByteArray& bytes, Save how)
{
    const auto renamed = [](const QString& from, const QString& to) {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    switch (how) {
    case Save::inPlace:
        writeFile(file, bytes);
        return;
    case Save::byRename:
        writeFile(file + QStringLiteral(".new~"), bytes);
        if (!renamed(file + QStringLiteral(".new~"), file))
            qFatal("cannot rename over %s", qPrintable(file));
        return;
    case Save::afterBackup:
        if (!renamed(file, file + QLatin1Char('~')))
            qFatal("cannot rename %s aside", qPrintable(file));
        writeFile(file, bytes);
        return;
    }
}

// Where the check of a report runs.
enum class Check {
    // Across turns of the event loop, as reading and uploading run off the main thread.
    acrossTurns,
    // Inside the report, in an event loop of its own that runs until the next
    // report: a question asked on the main thread and left open.
    insideUntilReported,
    // Inside the report, in an event loop that turns once: the save is seen
    // while the report is still being delivered, and reported after it.
    insideOneTurn,
};

// Generous: a report comes some 300 ms after the last change.
constexpr int reportMilliseconds = 10000;

} // namespace

Q_DECLARE_METATYPE(Save)
Q_DECLARE_METATYPE(Check)

void TestEditWatch::aSaveDuringTheCheckIsReportedAgain_data()
{
    QTest::addColumn<Save>("first");
    QTest::addColumn<Save>("second");
    QTest::addColumn<Check>("check");

    QTest::newRow("in place") << Save::inPlace << Save::inPlace << Check::acrossTurns;
    QTest::newRow("by rename") << Save::byRename << Save::byRename << Check::acrossTurns;
    // Only the file's own watch sees a save in place: the one the rename ended is taken up again.
    QTest::newRow("in place after a rename") << Save::byRename << Save::inPlace << Check::acrossTurns;
    QTest::newRow("after a backup") << Save::afterBackup << Save::afterBackup << Check::acrossTurns;
    QTest::newRow("question left open") << Save::inPlace << Save::inPlace << Check::insideUntilReported;
    QTest::newRow("question left open, after a rename")
        << Save::byRename << Save::inPlace << Check::insideUntilReported;
    QTest::newRow("question answered at once") << Save::inPlace << Save::inPlace << Check::insideOneTurn;
    QTest::newRow("question answered at once, by rename")
        << Save::byRename << Save::byRename << Check::insideOneTurn;
}

void TestEditWatch::aSaveDuringTheCheckIsReportedAgain()
{
    QFETCH(Save, first);
    QFETCH(Save, second);
    QFETCH(Check, check);

    const TestFolder folder;
    const QString file = folder.file(QStringLiteral("notes.txt"), "downloaded");
    EditWatch watch;
    watch.add(file);
    QSignalSpy reports(&watch, &EditWatch::touched);

    // The check of the first save reads it; the second save comes while the
    // check is still open.
    QByteArray checked;
    const auto checkFirstSave = [&] {
        checked = fileBytes(file);
        save(file, "second save", second);
    };
    if (check != Check::acrossTurns) {
        QObject::connect(
            &watch, &EditWatch::touched, &watch,
            [&] {
                checkFirstSave();
                if (check == Check::insideOneTurn) {
                    QCoreApplication::processEvents();
                    return;
                }
                QSignalSpy during(&watch, &EditWatch::touched);
                QVERIFY2(during.wait(reportMilliseconds), "the save was not reported during the check");
            },
            Qt::SingleShotConnection);
    }
    save(file, "first save", first);
    QVERIFY(reports.wait(reportMilliseconds));
    if (check == Check::acrossTurns)
        checkFirstSave();
    QCOMPARE(checked, QByteArray("first save"));

    // The check has ended; the second save is reported, during the check or
    // after it, once: it is looked at in its turn.
    if (reports.count() < 2)
        QVERIFY2(reports.wait(reportMilliseconds), "the save during the check was not reported");
    QCOMPARE(reports.count(), 2);
    for (const QList<QVariant>& report : std::as_const(reports))
        QCOMPARE(report.first().toString(), file);
    QCOMPARE(fileBytes(file), QByteArray("second save"));
}

QTEST_GUILESS_MAIN(TestEditWatch)
#include "tst_editwatch.moc"
