#include "LoopbackConnections.h"

#include <QFile>
#include <QList>

int establishedConnections(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    table.readLine(); // header
    while (!table.atEnd()) {
        // "  0: 0100007F:1F90 0100007F:C350 01 ..." local, remote, state
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 4 || fields[3] != "01")
            continue;
        if (fields[1].endsWith(suffix) || fields[2].endsWith(suffix))
            ++count;
    }
    return count;
}
