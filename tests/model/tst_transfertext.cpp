/*
 * Checks the texts of a transfer row: its message, its rate with the time left, the line that
 * joins them, and the wording of speed limits. Each slot builds a TransferJob from typed values,
 * lets TransferText::of turn it into texts, and compares these with literal strings, so a change
 * of wording must be made here too. The phase sits in between: it is derived from state, wait and
 * finish, and decides both the message and whether a rate appears.
 */
#include "model/TransferJob.h"
#include "model/TransferText.h"

#include <QTest>

Q_DECLARE_METATYPE(TransferKind)
Q_DECLARE_METATYPE(TransferState)
Q_DECLARE_METATYPE(TransferWait)
Q_DECLARE_METATYPE(TransferFinish)
Q_DECLARE_METATYPE(TransferPhase)
Q_DECLARE_METATYPE(std::optional<FileTally>)

// Every text of a transfer row, from the job's typed state.
class TestTransferText final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rate_data();
    void rate();
    void message_data();
    void message();
    void phase_data();
    void phase();
    void lineJoinsMessageAndRate();
    void pausedLineNamesItsSite_data();
    void pausedLineNamesItsSite();
    void limits_data();
    void limits();
};

// The time left is bytes remaining divided by speed, rounded up to whole seconds. An unknown speed
// gives no text at all.
void TestTransferText::rate_data()
{
    QTest::addColumn<double>("perSecond"); // negative: unknown
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("expected");

    constexpr double mib = 1024.0 * 1024.0;
    QTest::newRow("unknown") << -1.0 << qint64(1000) << QString();
    QTest::newRow("bytes") << 512.0 << qint64(1024) << QStringLiteral("512 B/s，剩余 2 秒");
    // 1537 / 1536 is just over one second and therefore shows as 2.
    QTest::newRow("kilobytes, rounded up") << 1536.0 << qint64(1537) << QStringLiteral("1.5 KB/s，剩余 2 秒");
    QTest::newRow("megabytes") << 12.4 * mib << qint64(99 * mib) << QStringLiteral("12.4 MB/s，剩余 8 秒");
    // The unit is chosen before rounding, as for every size shown.
    QTest::newRow("just under a megabyte")
        << 1023.99 * 1024 << qint64(1) << QStringLiteral("1024.0 KB/s，剩余 1 秒");
    // Gigabytes take two decimals where the smaller units take one. 2 / 1.2 is about 1.67 seconds,
    // shown as 2.
    QTest::newRow("gigabytes") << 1.2 * 1024 * mib << qint64(2 * 1024 * mib)
                               << QStringLiteral("1.20 GB/s，剩余 2 秒");
    QTest::newRow("a minute and more")
        << mib << qint64(65 * mib) << QStringLiteral("1.0 MB/s，剩余 1 分 5 秒");
    QTest::newRow("whole minutes") << mib << qint64(120 * mib) << QStringLiteral("1.0 MB/s，剩余 2 分 0 秒");
    // 7410 seconds are 2 hours, 3 minutes and 30 seconds. From an hour on the seconds are cut off,
    // not rounded into the minutes.
    QTest::newRow("hours") << mib << qint64((2 * 3600 + 3 * 60 + 30) * mib)
                           << QStringLiteral("1.0 MB/s，剩余 2 小时 3 分");
    // No time can be worked out at speed 0, so the text ends after the speed. It still differs
    // from an unknown speed, which shows nothing.
    QTest::newRow("stalled") << 0.0 << qint64(1000) << QStringLiteral("0 B/s");
    QTest::newRow("nothing left") << 2048.0 << qint64(0) << QStringLiteral("2.0 KB/s");
}

void TestTransferText::rate()
{
    QFETCH(double, perSecond);
    QFETCH(qint64, remaining);
    QFETCH(QString, expected);
    // 100 bytes are already done, so the time must come from the total less the done part. In the
    // row with 512 B/s, 1024 remaining bytes take 2 seconds; reckoning with the total of 1124
    // would give 3.
    TransferJob job{QStringLiteral("id"), QStringLiteral("a.bin"), TransferKind::download, 100,
                    100 + remaining};
    // A negative value leaves the speed as the job starts out, which is the unknown case.
    if (perSecond >= 0)
        job.speed = perSecond;
    QCOMPARE(TransferText::of(job).rate, expected);
    // Only a running copy shows a speed.
    job.state = TransferState::done;
    QCOMPARE(TransferText::of(job).rate, QString());
}

// A job without a tally is a single file, and one with a tally is a folder. The same state then
// reads differently: done is 完成 for a file, but names the number of files for a folder.
void TestTransferText::message_data()
{
    QTest::addColumn<TransferKind>("kind");
    QTest::addColumn<TransferState>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<std::optional<FileTally>>("files");
    QTest::addColumn<QString>("expected");

    const auto none = std::optional<FileTally>();
    const QString noError;
    const auto up = TransferKind::upload;
    const auto down = TransferKind::download;
    const auto running = TransferState::running;
    const auto done = TransferState::done;
    const auto failed = TransferState::failed;
    QTest::newRow("uploading") << up << running << noError << none << QStringLiteral("上传中");
    QTest::newRow("downloading") << down << running << noError << none << QStringLiteral("下载中");
    QTest::newRow("done") << down << done << noError << none << QStringLiteral("完成");
    QTest::newRow("failed") << up << failed << QStringLiteral("已取消") << none << QStringLiteral("已取消");

    // The finished count includes the failed files, while skipped entries stand outside the total.
    // With 4 in all, 4 finished, 1 failed and 3 skipped, the text says 1 failed, 3 done and 3
    // skipped.
    const auto tally = [](bool planned, int all, int finished, int failedFiles, int skipped) {
        return std::optional<FileTally>(FileTally{planned, all, finished, failedFiles, skipped});
    };
    // Until the walk has planned the folder, the counts mean nothing and a preparing text stands
    // in for them.
    QTest::newRow("folder, walking") << up << running << noError << tally(false, 0, 0, 0, 0)
                                     << QStringLiteral("准备中");
    // With no plan there are no counts to report, so the error itself is shown.
    QTest::newRow("folder, walk failed") << up << failed << QStringLiteral("没有权限")
                                         << tally(false, 0, 0, 0, 0) << QStringLiteral("没有权限");
    // While copying, the finished count is shown as it is, the failed file included: 3 of 10, with
    // no word on the failure.
    QTest::newRow("folder, copying") << down << running << noError << tally(true, 10, 3, 1, 0)
                                     << QStringLiteral("3 / 10 个文件");
    QTest::newRow("folder, some failed")
        << down << failed << noError << tally(true, 10, 10, 2, 0) << QStringLiteral("2 个文件失败，8 个完成");
    QTest::newRow("folder, some failed, links skipped")
        << down << failed << noError << tally(true, 4, 4, 1, 3)
        << QStringLiteral("1 个文件失败，3 个完成，跳过 3 个链接或特殊文件");
    QTest::newRow("folder, done") << up << done << noError << tally(true, 4, 4, 0, 0)
                                  << QStringLiteral("完成 4 个文件");
    QTest::newRow("folder, done, links skipped") << up << done << noError << tally(true, 4, 4, 0, 2)
                                                 << QStringLiteral("完成 4 个文件，跳过 2 个链接或特殊文件");
}

void TestTransferText::message()
{
    QFETCH(TransferKind, kind);
    QFETCH(TransferState, state);
    QFETCH(QString, error);
    QFETCH(std::optional<FileTally>, files);
    TransferJob job{QStringLiteral("id"), QStringLiteral("a.bin"), kind, 0, 10, state, error, files};
    // The same text is asked for twice, from the job and through TransferText, since the two must
    // not drift apart.
    QTEST(job.message(), "expected");
    QTEST(TransferText::of(job).message, "expected");
}

// The state is looked at first. A running job is then told apart by its wait and a done one by its
// finish, while a failed one needs neither. The last three rows set a detail that does not belong
// to the state and expect it to change nothing.
void TestTransferText::phase_data()
{
    QTest::addColumn<TransferState>("state");
    QTest::addColumn<TransferWait>("wait");
    QTest::addColumn<TransferFinish>("finish");
    QTest::addColumn<TransferPhase>("expected");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("rateShown");

    const auto running = TransferState::running;
    const auto done = TransferState::done;
    const auto none = TransferWait::none;
    const auto plainly = TransferFinish::plainly;
    QTest::newRow("copying") << running << none << plainly << TransferPhase::copying
                             << QStringLiteral("下载中") << true;
    QTest::newRow("waiting for the link")
        << running << TransferWait::link << plainly << TransferPhase::waitingForLink
        << QStringLiteral("等待重新连接") << false;
    QTest::newRow("waiting for disk space")
        << running << TransferWait::space << plainly << TransferPhase::waitingForSpace
        << QStringLiteral("等待磁盘空间") << false;
    // Restored from the saved queue: paused, neither failed nor copying.
    QTest::newRow("paused") << running << TransferWait::user << plainly << TransferPhase::paused
                            << QStringLiteral("已暂停") << false;
    QTest::newRow("done") << done << none << plainly << TransferPhase::done << QStringLiteral("完成")
                          << false;
    QTest::newRow("done in place")
        << done << none << TransferFinish::inPlace << TransferPhase::doneInPlace
        << QStringLiteral("完成（所在文件夹不允许新建文件，已直接覆盖原文件，旧文件没有另外保留）") << false;
    QTest::newRow("done, begun again")
        << done << none << TransferFinish::restarted << TransferPhase::doneRestarted
        << QStringLiteral("完成（源文件已改变，已从头重新传输）") << false;
    QTest::newRow("failed") << TransferState::failed << none << plainly << TransferPhase::failed
                            << QStringLiteral("连接已断开") << false;
    // Each state reads only its own detail.
    QTest::newRow("running, finish ignored") << running << none << TransferFinish::inPlace
                                             << TransferPhase::copying << QStringLiteral("下载中") << true;
    QTest::newRow("done, wait ignored")
        << done << TransferWait::user << plainly << TransferPhase::done << QStringLiteral("完成") << false;
    QTest::newRow("failed, wait ignored") << TransferState::failed << TransferWait::link << plainly
                                          << TransferPhase::failed << QStringLiteral("连接已断开") << false;
}

void TestTransferText::phase()
{
    QFETCH(TransferState, state);
    QFETCH(TransferWait, wait);
    QFETCH(TransferFinish, finish);
    QFETCH(bool, rateShown);
    // A failed job shows its error as the message, so only that state is given one.
    const QString error = state == TransferState::failed ? QStringLiteral("连接已断开") : QString();
    TransferJob job{
        QStringLiteral("id"), QStringLiteral("a.bin"), TransferKind::download, 0, 10, state, error};
    job.wait = wait;
    job.finish = finish;
    // Set for every row, so that an empty rate can only come from the phase and not from an
    // unknown speed.
    job.speed = 1024;
    QTEST(job.phase(), "expected");
    QTEST(job.message(), "message");
    QCOMPARE(!TransferText::of(job).rate.isEmpty(), rateShown);
}

void TestTransferText::lineJoinsMessageAndRate()
{
    // The speed is not set yet, so the line is the message alone, with no separator left hanging.
    TransferJob job{QStringLiteral("id"), QStringLiteral("a.bin"), TransferKind::upload, 1024, 4096};
    QCOMPARE(TransferText::of(job).line, QStringLiteral("上传中"));
    job.speed = 1024;
    const TransferText text = TransferText::of(job);
    // 4096 less 1024 leaves 3072 bytes, which take 3 seconds at 1024 B/s.
    QCOMPARE(text.line, QStringLiteral("上传中 · 1.0 KB/s，剩余 3 秒"));
    QCOMPARE(text.done, QStringLiteral("1.0 KB"));
}

void TestTransferText::pausedLineNamesItsSite_data()
{
    QTest::addColumn<TransferState>("state");
    QTest::addColumn<TransferWait>("wait");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("expected");

    const auto running = TransferState::running;
    const QString home = QStringLiteral("家里");
    QTest::newRow("paused") << running << TransferWait::user << home << QStringLiteral("已暂停 · 站点：家里");
    // With an empty site name the line must drop the separator and the label too.
    QTest::newRow("paused, its site not known")
        << running << TransferWait::user << QString() << QStringLiteral("已暂停");
    // Elsewhere the site is in the tooltip only.
    QTest::newRow("copying") << running << TransferWait::none << home << QStringLiteral("下载中");
    QTest::newRow("waiting for the link")
        << running << TransferWait::link << home << QStringLiteral("等待重新连接");
    QTest::newRow("done") << TransferState::done << TransferWait::none << home << QStringLiteral("完成");
    QTest::newRow("failed") << TransferState::failed << TransferWait::none << home
                            << QStringLiteral("已取消");
}

void TestTransferText::pausedLineNamesItsSite()
{
    QFETCH(TransferState, state);
    QFETCH(TransferWait, wait);
    QFETCH(QString, site);
    const QString error = state == TransferState::failed ? QStringLiteral("已取消") : QString();
    TransferJob job{
        QStringLiteral("id"), QStringLiteral("a.bin"), TransferKind::download, 0, 10, state, error};
    job.wait = wait;
    const TransferText text = TransferText::of(job, site);
    QTEST(text.line, "expected");
    // The site is added to the line only; the message stays what the job itself says.
    QCOMPARE(text.message, job.message());
    QCOMPARE(TransferText::siteLine(QStringLiteral("家里")), QStringLiteral("站点：家里"));
}

// 0 means no limit in that direction, and two zeros give an empty text. Equal limits are merged
// into one figure without naming a direction, while a single limit names its own.
void TestTransferText::limits_data()
{
    QTest::addColumn<qint64>("upload");
    QTest::addColumn<qint64>("download");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << qint64(0) << QString();
    QTest::newRow("both alike") << qint64(1 << 20) << qint64(1 << 20) << QStringLiteral("限速 1.0 MB/s");
    QTest::newRow("upload") << qint64(512 * 1024) << qint64(0) << QStringLiteral("上传限速 512.0 KB/s");
    // Plain bytes are written without a decimal, unlike the 512.0 KB/s above.
    QTest::newRow("download") << qint64(0) << qint64(800) << QStringLiteral("下载限速 800 B/s");
    QTest::newRow("both") << qint64(1 << 20) << qint64(2 << 20)
                          << QStringLiteral("限速 上传 1.0 MB/s，下载 2.0 MB/s");
}

void TestTransferText::limits()
{
    QFETCH(qint64, upload);
    QFETCH(qint64, download);
    QFETCH(QString, text);
    QCOMPARE(TransferText::limits(SpeedLimits{upload, download}), text);
}

QTEST_GUILESS_MAIN(TestTransferText)
#include "tst_transfertext.moc"
