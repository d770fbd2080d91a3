#pragma once

#include "BenchNames.h"

#include <QFile>
#include <QStringList>

// Fills folder with count files named by benchName (the same names for the
// same seed); file i holds bytesOf(i) bytes. Returns the names, or an empty
// list when a file cannot be written.
template <typename Bytes>
QStringList fillFolder(const QString& folder, int count, Bytes bytesOf, quint32 seed = 42)
{
    QRandomGenerator random(seed);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = benchName(random, i);
        QFile file(folder + QLatin1Char('/') + name);
        const QByteArray bytes = bytesOf(i);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        names.append(name);
    }
    return names;
}
