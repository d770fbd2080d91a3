// Remote names keep the server's bytes: every byte string survives the trip
// into a QString and back, two byte strings never meet in one QString, and
// only the display decodes legacy Chinese names.
#include "model/RemoteName.h"

#include <QTest>

class TestRemoteName final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsEveryByte_data();
    void keepsEveryByte();
    void namesThatLookAlikeStayApart();
    void display_data();
    void display();
};

void TestRemoteName::keepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plainUtf8"); // decodes exactly as UTF-8 does
    QTest::newRow("ascii") << QByteArray("report.txt") << true;
    QTest::newRow("utf-8 chinese") << QByteArray("\xe4\xb8\xad\xe6\x96\x87.txt") << true;
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("character then a stray byte") << QByteArray("\xf0\x90\x82\x80\xb2") << false;
    QTest::newRow("gbk chinese") << QByteArray("\xd6\xd0\xce\xc4.txt") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short at the end") << QByteArray("ok\xe4\xb8") << false;
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xff; ++b)
            all.append(char(b));
        return all;
    }() << false;
}

void TestRemoteName::keepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plainUtf8);
    const QString name = remoteName::fromBytes(bytes);
    QCOMPARE(remoteName::toBytes(name), bytes);
    QCOMPARE(name == QString::fromUtf8(bytes), plainUtf8);
}

// A GBK name, a name of literal U+FFFD characters and a name of other
// undecodable bytes were one row before; each must keep its own identity.
void TestRemoteName::namesThatLookAlikeStayApart()
{
    const QList<QByteArray> names{"\xd6\xd0\xce\xc4.txt", "\xef\xbf\xbd\xef\xbf\xbd.txt", "\xff\xfe.txt",
                                  "\xfe\xff.txt"};
    QSet<QString> seen;
    for (const QByteArray& bytes : names)
        seen.insert(remoteName::fromBytes(bytes));
    QCOMPARE(seen.size(), names.size());
}

void TestRemoteName::display_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("utf-8 as it is") << QByteArray("/srv/\xe4\xb8\xad\xe6\x96\x87")
                                    << QStringLiteral("/srv/中文");
    QTest::newRow("gbk decoded") << QByteArray("\xd6\xd0\xce\xc4.txt") << QStringLiteral("中文.txt");
    QTest::newRow("gb18030 four-byte") << QByteArray("\x81\x30\x81\x30") << QStringLiteral("\u0080");
    QTest::newRow("not gb18030 either") << QByteArray("\xff\xfe.txt") << QStringLiteral("\ufffd\ufffd.txt");
    QTest::newRow("cut gbk") << QByteArray("ab\xd6") << QStringLiteral("ab\ufffd");
    // Each folder of a path is decoded on its own: a GBK folder does not
    // turn its UTF-8 neighbour into GB18030 mojibake.
    QTest::newRow("mixed path") << QByteArray("/\xe4\xb8\xad/\xd6\xd0\xce\xc4/\xff")
                                << QStringLiteral("/中/中文/\ufffd");
}

void TestRemoteName::display()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(remoteName::display(remoteName::fromBytes(bytes)), shown);
}

QTEST_GUILESS_MAIN(TestRemoteName)
#include "tst_remotename.moc"
