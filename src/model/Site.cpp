/*
 * Moves a site between what a user typed, the fields in memory and a stored JSON object.
 * normalize() splits a pasted address into its fields, and toJson() and fromJson() write and read
 * them without changing them. Reading is all or nothing: a required member that is missing or of
 * the wrong type, or a malformed optional one, gives no site at all. The small readers before
 * fromJson() report such a failure as nullopt, and fromJson() tests them all together at the end.
 */
#include "model/Site.h"

#include <QVariant>
#include <cmath>

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QUuid>

Site Site::fresh()
{
    // The values follow the order of the struct's fields, as in fromJson(), so a field added in
    // between must be added in both places. Speed limits and bookmarks keep their defaults.
    return Site{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                QStringLiteral("新站点"),
                QString(),
                22,
                QString(),
                false,
                QString()};
}

QString Site::displayName() const
{
    // A name of nothing but spaces counts as no name, and the host stands in for it.
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? host : trimmed;
}

QString Site::endpoint() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

QString Site::cleaned(const QString& text)
{
    // Full-width digits, colon and full stop, and the ideographic full stop, become their ASCII
    // forms one for one: U+FF12 gives '0' + 2, which is '2'. Without this normalize() would not
    // find the colon, and parsePort() would refuse the digits.
    QString out = text.trimmed();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == 0xFF0E || u == 0x3002)
            c = QLatin1Char('.');
        else if (u == 0xFF1A)
            c = QLatin1Char(':');
        else if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(char16_t(u'0' + (u - 0xFF10)));
    }
    return out;
}

namespace {

// Base-10 integer with an optional sign, digits only, within 64 bits.
std::optional<qint64> parsePort(const QString& text)
{
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        i = 1;
    // Catches empty text as well as a sign with nothing after it.
    if (i == text.size())
        return std::nullopt;
    // toLongLong() skips white space around a number, so "22 " has to be refused here. What is
    // left for it to refuse is a value beyond 64 bits.
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void dropPrefix(QString& host, QLatin1StringView prefix)
{
    if (host.startsWith(prefix, Qt::CaseInsensitive))
        host.remove(0, prefix.size());
}

} // namespace

void Site::normalize()
{
    QString h = cleaned(host);
    dropPrefix(h, QLatin1StringView("sftp://"));
    dropPrefix(h, QLatin1StringView("ssh://"));

    if (const qsizetype at = h.indexOf(QLatin1Char('@')); at >= 0) {
        // A username already set wins; the typed one is still removed from the host. The folder
        // below is treated the same way and keeps its leading slash.
        if (username.isEmpty())
            username = h.left(at);
        h = h.mid(at + 1);
    }
    if (const qsizetype slash = h.indexOf(QLatin1Char('/')); slash >= 0) {
        if (remotePath.isEmpty())
            remotePath = h.mid(slash);
        h = h.left(slash);
    }
    if (const qsizetype colon = h.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        const QString tail = h.mid(colon + 1);
        const auto value = tail.isEmpty() ? std::nullopt : parsePort(tail);
        // "::" marks an IPv6 address, so the 1 of "fe80::1" is not taken for a port. A tail that
        // is no positive number stays in the host and leaves the port as it was.
        if (value && *value > 0 && !h.contains(QLatin1String("::"))) {
            port = *value;
            h = h.left(colon);
        }
    }
    host = h;
    // fromJson() accepts a port of 0 or less, and this is where it becomes usable.
    if (port < 1)
        port = 22;
    username = username.trimmed();
    remotePath = remotePath.trimmed();
}

QJsonObject Site::toJson() const
{
    QJsonObject stored{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("username"), username},
        {QStringLiteral("allowInsecure"), allowInsecure},
        {QStringLiteral("remotePath"), remotePath},
    };
    // Written only when set; speedLimitsMember() reads a missing member as no limits, and
    // bookmarksMember() does the same for bookmarks.
    if (speedLimits.any())
        stored.insert(QStringLiteral("speedLimits"), QJsonObject{
                                                         {QStringLiteral("upload"), speedLimits.upload},
                                                         {QStringLiteral("download"), speedLimits.download},
                                                     });
    if (!bookmarks.isEmpty()) {
        QJsonArray marks;
        for (const Bookmark& mark : bookmarks)
            marks.append(QJsonObject{
                {QStringLiteral("name"), mark.name},
                {QStringLiteral("local"), mark.localPath},
                {QStringLiteral("remote"), mark.remotePath},
            });
        stored.insert(QStringLiteral("bookmarks"), marks);
    }
    return stored;
}

namespace {

std::optional<QString> stringMember(const QJsonObject& o, const QString& key)
{
    // A missing key gives an undefined value, which is not a string, so it fails just as a wrong
    // type does.
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A JSON integer within signed 64 bits; 22.5 or "22" do not read.
std::optional<qint64> integerMember(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const QVariant raw = v.toVariant();
    if (raw.typeId() == QMetaType::LongLong)
        return raw.toLongLong();
    const double d = v.toDouble();
    // Integers beyond 2^53 arrive as doubles; accept only exact whole
    // numbers that fit into 64 bits.
    if (d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    // The range test keeps this cast defined: -2^63 fits a qint64, but 2^63 does not, so only the
    // lower bound is itself accepted.
    return static_cast<qint64>(d);
}

// The optional "speedLimits" member: none when missing; nullopt when it is
// not an object of two integers of at least 0.
std::optional<SpeedLimits> speedLimitsMember(const QJsonObject& o)
{
    const QJsonValue v = o.value(QStringLiteral("speedLimits"));
    // Only an absent key counts as missing. An explicit null goes on to the next test and fails
    // there, which refuses the whole site.
    if (v.isUndefined())
        return SpeedLimits{};
    if (!v.isObject())
        return std::nullopt;
    const auto upload = integerMember(v.toObject(), QStringLiteral("upload"));
    const auto download = integerMember(v.toObject(), QStringLiteral("download"));
    if (!upload || !download || *upload < 0 || *download < 0)
        return std::nullopt;
    return SpeedLimits{*upload, *download};
}

// The optional "bookmarks" member: none when missing; nullopt when it is
// not a list of objects of three strings.
std::optional<QList<Bookmark>> bookmarksMember(const QJsonObject& o)
{
    const QJsonValue v = o.value(QStringLiteral("bookmarks"));
    if (v.isUndefined())
        return QList<Bookmark>{};
    if (!v.isArray())
        return std::nullopt;
    QList<Bookmark> marks;
    for (const auto& each : v.toArray()) {
        // For an element that is not an object this is an empty object, so the three lookups find
        // nothing.
        const QJsonObject mark = each.toObject();
        const auto name = stringMember(mark, QStringLiteral("name"));
        const auto local = stringMember(mark, QStringLiteral("local"));
        const auto remote = stringMember(mark, QStringLiteral("remote"));
        if (!each.isObject() || !name || !local || !remote)
            return std::nullopt;
        // List order and duplicates are kept as stored.
        marks.append(Bookmark{*name, *local, *remote});
    }
    return marks;
}

} // namespace

std::optional<Site> Site::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = stringMember(o, QStringLiteral("id"));
    const auto name = stringMember(o, QStringLiteral("name"));
    const auto host = stringMember(o, QStringLiteral("host"));
    const auto port = integerMember(o, QStringLiteral("port"));
    const auto username = stringMember(o, QStringLiteral("username"));
    const QJsonValue insecure = o.value(QStringLiteral("allowInsecure"));
    const auto remotePath = stringMember(o, QStringLiteral("remotePath"));
    // For these two an absent member still gives a value, an empty one, so nullopt here means
    // malformed.
    const auto limits = speedLimitsMember(o);
    const auto marks = bookmarksMember(o);
    if (!id || !name || !host || !port || !username || !insecure.isBool() || !remotePath || !limits || !marks)
        return std::nullopt;
    // The values are taken as stored; normalize() is a separate step.
    return Site{*id, *name, *host, *port, *username, insecure.toBool(), *remotePath, *limits, *marks};
}

size_t qHash(const Site& s, size_t seed) noexcept
{
    const size_t fields = qHashMulti(seed, s.id, s.name, s.host, s.port, s.username, s.allowInsecure,
                                     s.remotePath, s.speedLimits.upload, s.speedLimits.download);
    // The hash of the plain fields seeds that of the bookmarks, so their order counts too.
    return qHashRange(s.bookmarks.cbegin(), s.bookmarks.cend(), fields);
}
