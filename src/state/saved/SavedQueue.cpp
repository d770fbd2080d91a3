#include "state/saved/SavedQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace SavedQueue {

namespace {

QString kindName(TransferKind kind)
{
    return kind == TransferKind::upload ? QStringLiteral("upload") : QStringLiteral("download");
}

QJsonObject partialObject(const ResumePoint& point)
{
    return QJsonObject{{QStringLiteral("temporary"), point.temporary},
                       {QStringLiteral("bytes"), QString::number(point.bytes)},
                       {QStringLiteral("sourceSize"), QString::number(point.sourceSize)},
                       {QStringLiteral("sourceModified"), QString::number(point.sourceModified)}};
}

// 64-bit counts travel as strings: a JSON number is a double.
qint64 count(const QJsonObject& object, const QString& key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = object.value(key).toString().toLongLong(&ok);
    return ok ? value : fallback;
}

ResumePoint pointFrom(const QJsonObject& object)
{
    ResumePoint point;
    point.temporary = object.value(QStringLiteral("temporary")).toString();
    point.bytes = count(object, QStringLiteral("bytes"), 0);
    point.sourceSize = count(object, QStringLiteral("sourceSize"), -1);
    point.sourceModified = count(object, QStringLiteral("sourceModified"), -1);
    // Nothing to go on from without the file, nor where more is whole than the source held.
    if (point.temporary.isEmpty() || point.bytes < 0 ||
        (point.sourceSize >= 0 && point.bytes > point.sourceSize))
        point.clear();
    return point;
}

} // namespace

QByteArray encode(const QList<SavedCopy>& copies)
{
    QJsonArray list;
    for (const SavedCopy& copy : copies) {
        list.append(QJsonObject{{QStringLiteral("id"), copy.id},
                                {QStringLiteral("cancelled"), copy.cancelled},
                                {QStringLiteral("site"), copy.order.siteID},
                                {QStringLiteral("kind"), kindName(copy.order.kind)},
                                {QStringLiteral("name"), copy.order.name},
                                {QStringLiteral("source"), copy.order.source},
                                {QStringLiteral("destination"), copy.order.destination},
                                {QStringLiteral("size"), QString::number(copy.order.size)},
                                {QStringLiteral("partial"), partialObject(copy.order.resume->get())}});
    }
    const QJsonObject file{{QStringLiteral("format"), format}, {QStringLiteral("copies"), list}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

std::optional<QList<SavedCopy>> decode(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        return QList<SavedCopy>();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray list;
    if (document.isArray()) {
        list = document.array(); // the first format
    } else {
        const QJsonObject file = document.object();
        const QJsonValue copiesValue = file.value(QStringLiteral("copies"));
        if (file.value(QStringLiteral("format")).toInt(0) != format || !copiesValue.isArray())
            return std::nullopt;
        list = copiesValue.toArray();
    }
    QList<SavedCopy> copies;
    QSet<QString> ids; // a job's id names its row: a second row of the same id would hide the first
    for (const auto& value : list) {
        const QJsonObject object = value.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        SavedCopy copy;
        copy.id = object.value(QStringLiteral("id")).toString();
        copy.order.siteID = object.value(QStringLiteral("site")).toString();
        copy.order.name = object.value(QStringLiteral("name")).toString();
        copy.order.source = object.value(QStringLiteral("source")).toString();
        copy.order.destination = object.value(QStringLiteral("destination")).toString();
        copy.order.size = std::max<qint64>(count(object, QStringLiteral("size"), 0), 0);
        copy.order.resume->set(pointFrom(object.value(QStringLiteral("partial")).toObject()));
        copy.cancelled = object.value(QStringLiteral("cancelled")).toBool();
        if (kind != kindName(TransferKind::upload) && kind != kindName(TransferKind::download))
            continue;
        copy.order.kind =
            kind == kindName(TransferKind::upload) ? TransferKind::upload : TransferKind::download;
        if ((copy.id.isEmpty() && !copy.cancelled) || copy.order.siteID.isEmpty() ||
            copy.order.source.isEmpty() || copy.order.destination.isEmpty())
            continue;
        if (!copy.id.isEmpty()) {
            if (ids.contains(copy.id))
                continue;
            ids.insert(copy.id);
        }
        copies.append(copy);
    }
    return copies;
}

} // namespace SavedQueue
