// An upload's WRITEs leave in offset order even when local reads finish out
// of order on the disk threads: the source lies in a folder whose reads are
// now and then slow, and the server refuses any WRITE below an offset it
// has already seen, as servers that need sequential writes do.
#include "Await.h"
#include "SessionFixture.h"
#include "SlowFolder.h"
#include "TestFiles.h"

#include <QTest>

class TestUploadOrder : public QObject, protected SessionFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { resetAll(); }

    void slowReadsStillWriteInOrder()
    {
        SlowFolder folder;
        if (!folder.start())
            QSKIP(qPrintable(folder.skipReason()));
        CONNECT_OR_SKIP(Server::AsyncSsh, {QStringLiteral("--strict-write-order")});
        const QByteArray data = randomBytes(8 * 1024 * 1024 + 777);
        writeFile(folder.sourcePath(QStringLiteral("up.bin")), data);

        QCOMPARE(outcome(m_session->upload(folder.slowPath(QStringLiteral("up.bin")),
                                           QStringLiteral("up.bin"), {})),
                 QString());
        QVERIFY(fileBytes(remote(QStringLiteral("up.bin"))) == data);
    }
};

QTEST_MAIN(TestUploadOrder)
#include "tst_upload_order.moc"
