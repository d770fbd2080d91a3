/*
 * Writes the texts of a transfer row from its job. of() builds the message and the rate first and
 * then joins them into the row's line. A folder copy's summary row takes its message from the file
 * tally, other rows from the job's phase.
 */
#include "model/TransferText.h"

#include "model/RemoteItem.h"
#include "model/TransferJob.h"

#include <cmath>

namespace {

QString skippedText(const FileTally& files)
{
    return files.skipped > 0 ? QStringLiteral("，跳过 %1 个链接或特殊文件").arg(files.skipped) : QString();
}

QString tallyText(const FileTally& files, TransferState state)
{
    // Tested before the state: until the walk has ended the counts are not final, so none are
    // shown.
    if (!files.planned)
        return QStringLiteral("准备中");
    switch (state) {
    case TransferState::running:
        return QStringLiteral("%1 / %2 个文件").arg(files.finished).arg(files.all);
    case TransferState::failed:
        // The second number is derived from the total: 10 files with 2 failed are written as 2
        // failed and 8 done.
        return QStringLiteral("%1 个文件失败，%2 个完成").arg(files.failed).arg(files.all - files.failed) +
               skippedText(files);
    case TransferState::done:
        break;
    }
    return QStringLiteral("完成 %1 个文件").arg(files.all) + skippedText(files);
}

// A single file's row, or a summary row whose walk failed with an error of its own.
QString phaseText(const TransferJob& job)
{
    switch (job.phase()) {
    case TransferPhase::copying:
        break;
    case TransferPhase::waitingForLink:
        return QStringLiteral("等待重新连接");
    case TransferPhase::waitingForSpace:
        return QStringLiteral("等待磁盘空间");
    case TransferPhase::paused:
        return QStringLiteral("已暂停");
    case TransferPhase::done:
        return QStringLiteral("完成");
    case TransferPhase::doneInPlace:
        return QStringLiteral("完成（所在文件夹不允许新建文件，已直接覆盖原文件，旧文件没有另外保留）");
    case TransferPhase::doneRestarted:
        return QStringLiteral("完成（源文件已改变，已从头重新传输）");
    case TransferPhase::failed:
        return job.error;
    }
    return job.kind == TransferKind::upload ? QStringLiteral("上传中") : QStringLiteral("下载中");
}

QString messageOf(const TransferJob& job)
{
    // A summary row that failed with an error of its own shows that error; one that failed only
    // through its files has none and shows the tally.
    if (job.files && (job.state != TransferState::failed || job.error.isEmpty()))
        return tallyText(*job.files, job.state);
    return phaseText(job);
}

QString rateOf(const TransferJob& job)
{
    // A speed left over on a waiting or paused row is not shown, because only the copying phase
    // gets a rate.
    if (job.phase() != TransferPhase::copying || !job.speed)
        return QString();
    const double perSecond = *job.speed;
    QString speed = TransferText::speed(perSecond);
    const qint64 remaining = job.totalBytes - job.doneBytes;
    // Without a known total, or at under one byte a second, no useful time can be worked out, so
    // the speed stands alone.
    if (perSecond < 1 || remaining <= 0)
        return speed;
    // Rounded up, so that bytes still to come never read as 0 seconds: 1000 bytes at 300 a second
    // give 3.33, shown as 4.
    return speed + QStringLiteral("，") +
           TransferText::timeLeft(qint64(std::ceil(double(remaining) / perSecond)));
}

} // namespace

TransferText TransferText::of(const TransferJob& job, const QString& site)
{
    TransferText text{messageOf(job), rateOf(job), QString(), RemoteItem::sizeString(job.doneBytes)};
    // A paused row has no rate, so its site can take that place in the line.
    const QString detail =
        job.phase() == TransferPhase::paused && !site.isEmpty() ? siteLine(site) : text.rate;
    text.line = detail.isEmpty() ? text.message : text.message + QStringLiteral(" · ") + detail;
    return text;
}

QString TransferText::siteLine(const QString& site)
{
    return QStringLiteral("站点：") + site;
}

QString TransferText::speed(double bytesPerSecond)
{
    return RemoteItem::sizeString(qint64(bytesPerSecond)) + QStringLiteral("/s");
}

QString TransferText::limits(const SpeedLimits& limits)
{
    const QString up = speed(double(limits.upload));
    const QString down = speed(double(limits.download));
    if (limits.upload > 0 && limits.download > 0) {
        return limits.upload == limits.download ? QStringLiteral("限速 ") + up
                                                : QStringLiteral("限速 上传 %1，下载 %2").arg(up, down);
    }
    if (limits.upload > 0)
        return QStringLiteral("上传限速 ") + up;
    if (limits.download > 0)
        return QStringLiteral("下载限速 ") + down;
    return {};
}

QString TransferText::timeLeft(qint64 seconds)
{
    // 65 gives 1 minute 5 seconds. From an hour on the odd seconds are dropped: 7439 gives 2
    // hours, and the remaining 239 seconds give 3 minutes.
    if (seconds < 60)
        return QStringLiteral("剩余 %1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("剩余 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("剩余 %1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}
