#pragma once

#include <QByteArray>
#include <QString>

// Test data and local files.

// Reproducible pseudo-random bytes: the same seed gives the same bytes.
QByteArray randomBytes(qsizetype size, quint32 seed = 1);
// The whole file, or "<missing>" when it cannot be read.
QByteArray fileBytes(const QString& path);
// The SHA-256 of bytes, in hex.
QByteArray sha256(const QByteArray& bytes);
// Writes the file whole; a test cannot go on when that fails.
void writeFile(const QString& path, const QByteArray& bytes);
