// When a save of a file opened for editing is looked at: the phase a file
// moves through, driven by the stamps the watch reports.
#include "state/editing/EditedFile.h"

#include <QTest>

namespace {

// The third field is the same throughout, so two stamps differ only in size or time.
LocalStamp stamp(qint64 size, qint64 modifiedNs)
{
    return {size, modifiedNs, 42};
}

} // namespace

// Lets QTest carry a LocalStamp in a data column.
Q_DECLARE_METATYPE(LocalStamp)

class TestEditedFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksOnlyContentNotYetLookedAt_data()
    {
        QTest::addColumn<bool>("firstOnServer");  // how the first check ended
        QTest::addColumn<LocalStamp>("reported"); // reported afterwards
        QTest::addColumn<bool>("checks");
        // The same stamp the test checks first, so reporting it again brings nothing new.
        const LocalStamp saved = stamp(5, 2000);
        QTest::newRow("left unsaved, reported again unchanged (a mode change)") << false << saved << false;
        QTest::newRow("left unsaved, saved anew") << false << stamp(6, 3000) << true;
        QTest::newRow("uploaded, reported again unchanged") << true << saved << false;
        QTest::newRow("uploaded, saved anew") << true << stamp(6, 3000) << true;
        // Size 4 at time 1000 is what the file was opened with, so there is nothing to upload.
        QTest::newRow("left unsaved, back to the synced content") << false << stamp(4, 1000) << false;
    }

    void checksOnlyContentNotYetLookedAt()
    {
        QFETCH(bool, firstOnServer);
        QFETCH(LocalStamp, reported);
        QFETCH(bool, checks);
        EditedFile file(QStringLiteral("/srv/page.html"), RemoteItem{});
        QVERIFY(!file.beginCheck(stamp(5, 2000))); // still downloading
        file.opened({stamp(4, 1000), QByteArrayLiteral("hash")});
        // The stamp just recorded as synced is not a save.
        QVERIFY(!file.beginCheck(stamp(4, 1000)));
        QVERIFY(file.beginCheck(stamp(5, 2000)));
        // Stands in for the upload: the new synced content is set before endCheck is told that it
        // is on the server.
        if (firstOnServer)
            file.synced = {stamp(5, 2000), QByteArrayLiteral("new hash")};
        // False, as no other save was reported while the check ran.
        QVERIFY(!file.endCheck(firstOnServer));
        QCOMPARE(file.phase(), firstOnServer ? EditPhase::synced : EditPhase::unsaved);
        QCOMPARE(file.beginCheck(reported), checks);
    }

    void aSaveDuringACheckIsLookedAtAfterwards()
    {
        EditedFile file(QStringLiteral("/srv/page.html"), RemoteItem{});
        file.opened({stamp(4, 1000), QByteArrayLiteral("hash")});
        QVERIFY(file.beginCheck(stamp(5, 2000)));
        // Refused because a check is running, but remembered in the phase, so that endCheck
        // returns true to ask for another look.
        QVERIFY(!file.beginCheck(stamp(6, 3000)));
        QCOMPARE(file.phase(), EditPhase::checkingAgain);
        QVERIFY(file.endCheck(false));
        // The refusal did not count as a look: the same stamp now starts a check.
        QVERIFY(file.beginCheck(stamp(6, 3000)));
    }
};

QTEST_GUILESS_MAIN(TestEditedFile)
#include "tst_editedfile.moc"
