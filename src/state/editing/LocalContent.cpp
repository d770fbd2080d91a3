/*
 * Takes a file's stamp, which is cheap to compare, and its SHA-256 hash, which tells whether the
 * bytes really differ.
 */
#include "state/editing/LocalContent.h"

#include "model/LocalFileError.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace {

LocalStamp stampOf(const struct stat& info)
{
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino)};
}

} // namespace

std::optional<LocalStamp> LocalStamp::of(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

LocalContent LocalContent::read(const QString& path)
{
    QFile file(path);
    struct stat info {};
    // The stamp is taken from the open file and before its bytes are read: a write during the read
    // leaves this stamp out of date, so a later comparison still sees a change.
    if (!file.open(QIODevice::ReadOnly) || ::fstat(file.handle(), &info) != 0)
        throw LocalFileError(QStringLiteral("读取"), path, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw LocalFileError(QStringLiteral("读取"), path, file.errorString());
    return {stampOf(info), hash.result()};
}
