#pragma once

#include <QRandomGenerator>
#include <QString>

// File names like a real download folder: mixed case, digits, and about one
// in five in Chinese.
inline QString benchName(QRandomGenerator& random, int index)
{
    static const QString latin =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    static const QString han = QStringLiteral("报告文件照片数据备份项目会议记录新建资料下载");
    QString name;
    const bool chinese = index % 5 == 0;
    const QString& alphabet = chinese ? han : latin;
    const int length = 6 + int(random.bounded(10));
    for (int i = 0; i < length; ++i)
        name += alphabet.at(int(random.bounded(alphabet.size())));
    return name + QLatin1Char('_') + QString::number(index) + QStringLiteral(".dat");
}
