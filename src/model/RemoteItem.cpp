/*
 * Formats sizes and dates for display, and builds and splits remote paths as plain text, without
 * contacting the server. Display names go through remoteName, while join, folderOf and nameOf work
 * on the stored form, so their results stay usable as paths.
 */
#include "model/RemoteItem.h"

#include "model/RemoteName.h"

#include <QHashFunctions>
#include <QLocale>
#include <QTimeZone>

#include <charconv>

namespace {

// value with a fixed number of decimals and the unit. std::to_chars rounds
// the exact binary value, ties to even, as printf does, and ignores the locale.
QString fixed(double value, int decimals, QLatin1StringView unit)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the length comes from written.ptr.
    return QString::fromLatin1(text, written.ptr - text) + QLatin1Char(' ') + unit;
}

} // namespace

QString RemoteItem::sizeString(qint64 n)
{
    constexpr qint64 kib = 1024;
    if (n < kib)
        return QString::number(n) + QStringLiteral(" B");
    const double d = static_cast<double>(n);
    if (n < kib * kib)
        return fixed(d / 1024, 1, QLatin1StringView("KB"));
    if (n < kib * kib * kib)
        return fixed(d / 1024 / 1024, 1, QLatin1StringView("MB"));
    // GB is the largest unit: 1024 of them show as "1024.00 GB".
    return fixed(d / 1024 / 1024 / 1024, 2, QLatin1StringView("GB"));
}

QString RemoteItem::dateText(const QDateTime& date)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString RemoteItem::displayLinkTarget() const
{
    return remoteName::display(linkTarget);
}

QString RemoteItem::displayName() const
{
    return remoteName::display(name);
}

QString RemoteItem::join(const QString& folder, const QString& name)
{
    if (folder == QLatin1String("/"))
        return QLatin1Char('/') + name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    // An empty folder adds no slash, which would turn a relative name into an absolute path.
    if (folder.isEmpty())
        return name;
    return folder + QLatin1Char('/') + name;
}

QString RemoteItem::folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // For "/a" the slash is at 0 and left(0) would be empty, so the root is returned explicitly.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString RemoteItem::nameOf(const QString& path)
{
    QString trimmed = path;
    // Stops at one character, so "/" survives trimming and then yields an empty name.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

size_t qHash(const RemoteItem& item, size_t seed) noexcept
{
    // Permissions and owners are compared by equality but not hashed: items differing only there
    // collide, while equal items still hash alike.
    return qHashMulti(seed, item.name, item.path, item.isDir, item.size,
                      item.modified ? item.modified->toMSecsSinceEpoch() : qint64(-1),
                      item.modified.has_value(), item.isLink, item.linkTarget);
}
