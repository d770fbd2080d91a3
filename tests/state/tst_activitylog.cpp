#include "SshdServer.h"
#include "StoreFixture.h"
#include "TestFiles.h"
#include "TestSettings.h"

#include "state/ActivityLog.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The log the user can open: what a session did, with the time, bounded,
// and never a password.
class TestActivityLog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void keepsTheNewestLines();
    void aSessionWithAFailure();
    void aRefusedLoginHoldsNoPassword();

private:
    // The line holding text, or an empty string.
    QString lineWith(const QString& text) const;

    SshdServer m_sshd;
    std::unique_ptr<StoreFixture> m_fixture;
};

void TestActivityLog::initTestCase()
{
    TestSettings::isolate();
}

void TestActivityLog::init()
{
    TestSettings::clear();
    m_fixture = std::make_unique<StoreFixture>();
}

QString TestActivityLog::lineWith(const QString& text) const
{
    const QStringList& lines = m_fixture->store().log().lines();
    for (const QString& line : lines) {
        if (line.contains(text))
            return line;
    }
    return QString();
}

void TestActivityLog::keepsTheNewestLines()
{
    ActivityLog log;
    QSignalSpy added(&log, &ActivityLog::added);
    for (qsizetype i = 0; i < ActivityLog::maxLines + 5; ++i)
        log.add(QStringLiteral("line %1").arg(i));
    QCOMPARE(log.lines().size(), ActivityLog::maxLines);
    const QRegularExpression stamped(QStringLiteral("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  line 5$"));
    QVERIFY2(stamped.match(log.lines().first()).hasMatch(), qPrintable(log.lines().first()));
    QVERIFY(log.lines().last().endsWith(QStringLiteral("  line %1").arg(ActivityLog::maxLines + 4)));
    QCOMPARE(added.count(), ActivityLog::maxLines + 5);
    QCOMPARE(added.last().first().toString(), log.lines().last());
}

void TestActivityLog::aSessionWithAFailure()
{
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    const QString gonePath = m_sshd.put(QStringLiteral("gone.txt"), "soon removed");
    const QString file = m_fixture->local().file(QStringLiteral("up.bin"), randomBytes(100 * 1024));
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    QVERIFY(!lineWith(QStringLiteral("连接 ") + m_sshd.site().username + QLatin1Char('@')).isEmpty());
    QVERIFY(!lineWith(QStringLiteral("已连接")).isEmpty());

    m_fixture->dialogs().prompts.push_back(QStringLiteral("新文件夹"));
    store.makeRemoteFolder();
    QTRY_VERIFY_WITH_TIMEOUT(!lineWith(QStringLiteral("新建文件夹 新文件夹：完成")).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);

    const auto upload =
        std::find_if(store.localItems().cbegin(), store.localItems().cend(),
                     [](const LocalItem& item) { return item.name == QStringLiteral("up.bin"); });
    QVERIFY(upload != store.localItems().cend());
    store.enqueueUpload(*upload);
    QVERIFY(m_fixture->waitForTransfers());
    QVERIFY(!lineWith(QStringLiteral("上传 ") + file).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!lineWith(QStringLiteral("up.bin：完成（100.0 KB，")).isEmpty(), 30000);

    // The file goes behind Pelinor's back: deleting it fails, in full.
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    const auto gone =
        std::find_if(store.remoteItems().cbegin(), store.remoteItems().cend(),
                     [](const RemoteItem& item) { return item.name == QStringLiteral("gone.txt"); });
    QVERIFY(gone != store.remoteItems().cend());
    store.setRemoteSelection({gone->path});
    QVERIFY(QFile::remove(m_sshd.localPath(gonePath)));
    m_fixture->dialogs().confirms.push_back(true);
    store.deleteRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    const QString failure = lineWith(QStringLiteral("删除 ") + gonePath + QStringLiteral(" 失败："));
    QVERIFY2(!failure.isEmpty(), qPrintable(store.log().lines().join(QLatin1Char('\n'))));
    QVERIFY2(failure.endsWith(store.toast()), qPrintable(failure));

    store.disconnect();
    QTRY_VERIFY(!lineWith(QStringLiteral("断开连接")).isEmpty());
    for (const QString& line : store.log().lines())
        QVERIFY2(!line.contains(m_sshd.password()), qPrintable(line));
}

void TestActivityLog::aRefusedLoginHoldsNoPassword()
{
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    const QString wrong = QStringLiteral("not-the-password-7f3a");
    Store& store = m_fixture->open(m_sshd.site(), wrong);
    QVERIFY(!m_fixture->connect());
    const QString failure = lineWith(QStringLiteral("连接失败："));
    QVERIFY2(failure.endsWith(store.status()), qPrintable(failure));
    for (const QString& line : store.log().lines())
        QVERIFY2(!line.contains(wrong) && !line.contains(m_sshd.password()), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
