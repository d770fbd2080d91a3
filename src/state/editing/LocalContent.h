#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What tells one state of a local file from another without reading it:
// its size, modification time and inode (a file renamed over is a new one).
struct LocalStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;

    friend bool operator==(const LocalStamp&, const LocalStamp&) = default;

    // The file's stamp now; nullopt when there is no file at path.
    static std::optional<LocalStamp> of(const QString& path);
};

// A local file's bytes as read once: the stamp they had and their hash.
struct LocalContent {
    LocalStamp stamp;
    QByteArray hash;

    // Reads the whole file: off the main thread. Throws LocalFileError.
    static LocalContent read(const QString& path);
};
