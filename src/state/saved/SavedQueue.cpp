/*
 * Turns the list of unfinished copies into JSON bytes and back. The write helpers nest as the data
 * does, copy, then partial file, then stamp, and the read helpers mirror them, so a member name
 * changed on one side must change on the other. Reading fails as a whole only when the outer shape
 * or the format number is wrong; a bad record is dropped alone, and a bad partial file costs only
 * the resume point.
 */
#include "state/saved/SavedQueue.h"

#include "state/saved/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace SavedQueue {

namespace {

// Shared by writing and reading, so these words are part of the file format: with one changed,
// copies saved under the old word would be dropped by decode.
QString kindName(TransferKind kind)
{
    return kind == TransferKind::upload ? QStringLiteral("upload") : QStringLiteral("download");
}

// 64-bit counts travel as strings: a JSON number is a double.
void countMember(JsonWriter& json, const char* name, qint64 value)
{
    json.member(name, QString::number(value));
}

void writeStamp(JsonWriter& json, const PartialStamp& stamp)
{
    json.beginObject();
    json.member("folder", stamp.folder);
    countMember(json, "size", stamp.size);
    countMember(json, "modified", stamp.modified);
    countMember(json, "inode", stamp.inode);
    json.endObject();
}

void writePartial(JsonWriter& json, const ResumePoint& point)
{
    json.beginObject();
    json.member("temporary", point.temporary);
    countMember(json, "bytes", point.bytes);
    countMember(json, "sourceSize", point.sourceSize);
    countMember(json, "sourceModified", point.sourceModified);
    json.key("stamp");
    writeStamp(json, point.stamp);
    json.endObject();
}

void writeCopy(JsonWriter& json, const SavedCopy& copy)
{
    json.beginObject();
    json.member("id", copy.id);
    json.member("cancelled", copy.cancelled);
    json.member("site", copy.order.siteID);
    json.member("kind", kindName(copy.order.kind));
    json.member("name", copy.order.name);
    json.member("source", copy.order.source);
    json.member("destination", copy.order.destination);
    countMember(json, "size", copy.order.size);
    json.key("partial");
    writePartial(json, copy.order.resume->get());
    json.endObject();
}

// Counts are read back from their strings.
qint64 count(const QJsonObject& object, const QString& key, qint64 fallback)
{
    // A missing member, a bare JSON number, or text that overflows 64 bits all end in fallback:
    // "512" reads as 512, but an unquoted 512 does not, because toString gives an empty string for
    // a number.
    bool ok = false;
    const qint64 value = object.value(key).toString().toLongLong(&ok);
    return ok ? value : fallback;
}

PartialStamp stampFrom(const QJsonObject& object)
{
    return PartialStamp{
        object.value(QStringLiteral("folder")).toString(), count(object, QStringLiteral("size"), -1),
        count(object, QStringLiteral("modified"), -1), count(object, QStringLiteral("inode"), -1)};
}

// A record without a partial member arrives here as an empty object and yields a cleared point. An
// unreadable sourceSize becomes -1, meaning unknown, and then bytes has no upper limit; with
// sourceSize 500, bytes 700 clears the point.
ResumePoint pointFrom(const QJsonObject& object)
{
    ResumePoint point;
    point.temporary = object.value(QStringLiteral("temporary")).toString();
    point.bytes = count(object, QStringLiteral("bytes"), 0);
    point.sourceSize = count(object, QStringLiteral("sourceSize"), -1);
    point.sourceModified = count(object, QStringLiteral("sourceModified"), -1);
    point.stamp = stampFrom(object.value(QStringLiteral("stamp")).toObject());
    // Nothing to go on from without the file, nor where more is whole than
    // the source held, nor without the folder it was made in: a record
    // written before stamps, or edited, names no file known to be ours.
    if (point.temporary.isEmpty() || point.bytes < 0 ||
        (point.sourceSize >= 0 && point.bytes > point.sourceSize) || point.stamp.folder.isEmpty())
        point.clear();
    return point;
}

} // namespace

QByteArray encode(const QList<SavedCopy>& copies)
{
    // About what one copy takes, so that the bytes grow once.
    constexpr qsizetype bytesPerCopy = 512;
    // Only a reservation: three copies reserve 32 + 3 * 512 = 1568 bytes, and longer paths still
    // fit because the buffer grows.
    JsonWriter json(32 + copies.size() * bytesPerCopy);
    json.beginObject();
    json.member("format", format);
    json.key("copies");
    json.beginArray();
    for (const SavedCopy& copy : copies)
        writeCopy(json, copy);
    json.endArray();
    json.endObject();
    return json.take();
}

std::optional<QList<SavedCopy>> decode(const QByteArray& bytes)
{
    // A file that does not exist yet is read as empty bytes, so a first start gets an empty list
    // here instead of the nullopt that makes the caller set the file aside.
    if (bytes.trimmed().isEmpty())
        return QList<SavedCopy>();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray list;
    if (document.isArray()) {
        list = document.array(); // the first format
    } else {
        const QJsonObject file = document.object();
        const QJsonValue copiesValue = file.value(QStringLiteral("copies"));
        // Bytes that are not JSON also end here: the failed parse gives an empty object, whose
        // format reads as 0.
        if (file.value(QStringLiteral("format")).toInt(0) != format || !copiesValue.isArray())
            return std::nullopt;
        list = copiesValue.toArray();
    }
    QList<SavedCopy> copies;
    QSet<QString> ids; // a job's id names its row: a second row of the same id would hide the first
    // An item that is not an object turns into an empty one and is dropped by the kind check
    // below.
    for (const auto& value : list) {
        const QJsonObject object = value.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        SavedCopy copy;
        copy.id = object.value(QStringLiteral("id")).toString();
        copy.order.siteID = object.value(QStringLiteral("site")).toString();
        copy.order.name = object.value(QStringLiteral("name")).toString();
        copy.order.source = object.value(QStringLiteral("source")).toString();
        copy.order.destination = object.value(QStringLiteral("destination")).toString();
        // Both an unreadable size and a negative one such as "-5" become 0.
        copy.order.size = std::max<qint64>(count(object, QStringLiteral("size"), 0), 0);
        copy.order.resume->set(pointFrom(object.value(QStringLiteral("partial")).toObject()));
        copy.cancelled = object.value(QStringLiteral("cancelled")).toBool();
        // Must come before the conversion below, which would take any word other than upload for a
        // download.
        if (kind != kindName(TransferKind::upload) && kind != kindName(TransferKind::download))
            continue;
        copy.order.kind =
            kind == kindName(TransferKind::upload) ? TransferKind::upload : TransferKind::download;
        // Only a cancelled copy may lack an id, but it too needs its site, source and destination.
        if ((copy.id.isEmpty() && !copy.cancelled) || copy.order.siteID.isEmpty() ||
            copy.order.source.isEmpty() || copy.order.destination.isEmpty())
            continue;
        // Strays share the empty id, so they bypass the set; otherwise only the first would be
        // kept.
        if (!copy.id.isEmpty()) {
            if (ids.contains(copy.id))
                continue;
            // Recorded only after the checks above, so a dropped record does not use up its id and
            // a later valid one with the same id is still kept.
            ids.insert(copy.id);
        }
        copies.append(copy);
    }
    return copies;
}

} // namespace SavedQueue
