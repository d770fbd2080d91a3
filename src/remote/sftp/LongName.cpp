#include "remote/sftp/LongName.h"

#include <QList>

#include <algorithm>

namespace {

// The first count fields of line, separated by runs of blanks.
QList<QByteArrayView> leadingFields(QByteArrayView line, qsizetype count)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (fields.size() < count) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size())
            break;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        fields.append(line.sliced(start, at - start));
    }
    return fields;
}

bool isNumber(QByteArrayView field)
{
    return !field.isEmpty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

LongNameOwners ownersOf(QByteArrayView longname)
{
    // Mode, link count, owner, group, size: the owner and group count only
    // when the fields around them are what ls writes there.
    const QList<QByteArrayView> fields = leadingFields(longname, 5);
    if (fields.size() < 5 || fields[0].size() < 10 || !isNumber(fields[1]) || !isNumber(fields[4]))
        return {};
    return {QString::fromUtf8(fields[2]), QString::fromUtf8(fields[3])};
}
