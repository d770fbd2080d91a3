// The congestion control of a connection's TCP socket: BBR where this
// program may choose it, unless the setting turns that off, and the
// system's default otherwise; the log's line about the connection names it.
#include "SshdServer.h"
#include "StoreFixture.h"
#include "TestSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel has BBR and lets this program choose it for a socket of its own.
bool bbrMayBeChosen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool chosen = ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, "bbr", 3) == 0;
    ::close(fd);
    return chosen;
}

QString systemDefault()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_congestion_control"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

} // namespace

class TestCongestionControl final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSettings::isolate(); }
    void init() { TestSettings::clear(); }

    void theLogNamesTheConnectionsCongestionControl_data()
    {
        QTest::addColumn<QVariant>("setting"); // as stored; invalid for none
        QTest::addColumn<bool>("bbr");
        QTest::newRow("by default BBR") << QVariant() << true;
        QTest::newRow("turned off, the system's") << QVariant(false) << false;
    }
    void theLogNamesTheConnectionsCongestionControl()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, bbr);
        SshdServer server;
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        if (setting.isValid())
            TestSettings::store(TestSettings::Key::bbr, setting);
        StoreFixture fixture;
        fixture.open(server.site(), server.password());
        QVERIFY(fixture.connect());

        const QRegularExpression named(QStringLiteral("SFTP 通道：.*；拥塞控制 (\\S+)$"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.store().log().lines().filter(named).size(), 1, 30000);
        const QString used = named.match(fixture.store().log().lines().filter(named).first()).captured(1);
        if (bbr && bbrMayBeChosen()) {
            QCOMPARE(used, QStringLiteral("bbr"));
            return;
        }
        QCOMPARE(used, systemDefault());
        if (bbr)
            QSKIP("this kernel has no BBR, or does not let this program choose it");
    }
};

QTEST_GUILESS_MAIN(TestCongestionControl)
#include "tst_congestion_control.moc"
