#pragma once

#include <QHashFunctions>
#include <QString>

// A site's named pair of folders: a local one and one on the server
// (absolute), opened together.
struct Bookmark {
    QString name;
    QString localPath;
    QString remotePath;

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

inline size_t qHash(const Bookmark& bookmark, size_t seed = 0) noexcept
{
    return qHashMulti(seed, bookmark.name, bookmark.localPath, bookmark.remotePath);
}
