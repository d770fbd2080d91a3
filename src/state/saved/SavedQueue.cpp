#include "state/saved/SavedQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    if (point.bytes < 0)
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
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QList<SavedCopy> decode(const QByteArray& bytes)
{
    QList<SavedCopy> copies;
    const QJsonArray list = QJsonDocument::fromJson(bytes).array();
    for (const auto& value : list) {
        const QJsonObject object = value.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        SavedCopy copy;
        copy.id = object.value(QStringLiteral("id")).toString();
        copy.order.siteID = object.value(QStringLiteral("site")).toString();
        copy.order.name = object.value(QStringLiteral("name")).toString();
        copy.order.source = object.value(QStringLiteral("source")).toString();
        copy.order.destination = object.value(QStringLiteral("destination")).toString();
        copy.order.size = count(object, QStringLiteral("size"), 0);
        copy.order.resume->set(pointFrom(object.value(QStringLiteral("partial")).toObject()));
        copy.cancelled = object.value(QStringLiteral("cancelled")).toBool();
        if (kind != kindName(TransferKind::upload) && kind != kindName(TransferKind::download))
            continue;
        copy.order.kind =
            kind == kindName(TransferKind::upload) ? TransferKind::upload : TransferKind::download;
        if ((copy.id.isEmpty() && !copy.cancelled) || copy.order.siteID.isEmpty() ||
            copy.order.source.isEmpty() || copy.order.destination.isEmpty())
            continue;
        copies.append(copy);
    }
    return copies;
}

} // namespace SavedQueue
