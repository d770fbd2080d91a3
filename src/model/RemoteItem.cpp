#include "model/RemoteItem.h"

#include <QHashFunctions>
#include <QLocale>
#include <QTimeZone>

QString RemoteItem::sizeString(qint64 n)
{
    constexpr qint64 kib = 1024;
    if (n < kib)
        return QString::number(n) + QStringLiteral(" B");
    const double d = static_cast<double>(n);
    if (n < kib * kib)
        return QString::asprintf("%.1f KB", d / 1024);
    if (n < kib * kib * kib)
        return QString::asprintf("%.1f MB", d / 1024 / 1024);
    return QString::asprintf("%.2f GB", d / 1024 / 1024 / 1024);
}

QString RemoteItem::dateText(const QDateTime& date)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString RemoteItem::join(const QString& folder, const QString& name)
{
    if (folder == QLatin1String("/"))
        return QLatin1Char('/') + name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    if (folder.isEmpty())
        return name;
    return folder + QLatin1Char('/') + name;
}

size_t qHash(const RemoteItem& item, size_t seed) noexcept
{
    return qHashMulti(seed, item.name, item.path, item.isDir, item.size,
                      item.modified ? item.modified->toMSecsSinceEpoch() : qint64(-1),
                      item.modified.has_value());
}
