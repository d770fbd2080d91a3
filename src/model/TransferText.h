#pragma once

#include "model/SpeedLimits.h"

#include <QString>
#include <QtGlobal>

struct TransferJob;

// Every text of one transfer row, made from the job's typed state in one
// place, and how speeds and times left are written for people.
struct TransferText {
    QString message; // "上传中", "完成", "3 / 10 个文件", the error …
    QString rate;    // "12.4 MB/s，剩余 8 秒" while running at a known speed; else empty
    QString line;    // the row's second line: the message, then " · " and the rate when known
    QString done;    // the bytes done, as sizeString writes them

    // site: the display name of the job's site, empty when not known; a
    // paused row's line names it ("已暂停 · 站点：家里"): that is where it goes on.
    static TransferText of(const TransferJob& job, const QString& site = {});
    // "站点：家里", the row's tooltip.
    static QString siteLine(const QString& site);

    // A size as sizeString writes it, per second: "512 B/s", "12.4 MB/s".
    static QString speed(double bytesPerSecond);
    // "限速 1 MB/s" (both directions alike), "上传限速 1 MB/s", "限速 上传 1 MB/s，下载 2 MB/s"; empty for
    // none.
    static QString limits(const SpeedLimits& limits);
    // "剩余 8 秒", "剩余 1 分 5 秒", "剩余 2 小时 3 分".
    static QString timeLeft(qint64 seconds);
};
