/*
 * Appends one host key line to a known_hosts file, creating the folder and file if needed. The
 * line is built first, then added in a way that neither joins it to an unfinished last line nor
 * leaves part of it behind after a failed write. Failures are thrown as LocalFileError.
 */
#include "remote/ssh/KnownHostsWriter.h"

#include "model/LocalFileError.h"
#include "remote/ssh/HostPattern.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray randomSalt()
{
    QByteArray salt(20, Qt::Uninitialized);
    // Fills whole 32-bit words, 20 / 4 = 5 of them. The size must stay a multiple of 4, or the
    // last bytes would remain uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt;
}

void ensureFolder(const QString& folder)
{
    // A folder that already exists keeps its permissions; only a new one is set to 0700.
    if (QFileInfo::exists(folder))
        return;
    if (!QDir().mkpath(folder))
        throw LocalFileError(QStringLiteral("创建"), folder, systemError(errno));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// Writes all of bytes at the end of fd; returns 0 or the errno of the failure.
int writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is reported as a full disk, since retrying it could loop forever.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

} // namespace

void appendKnownHost(const QString& path, const QByteArray& name, const PublicKeyText& key, bool hashed)
{
    const QByteArray host = hashed ? hashedHostName(name, randomSalt()) : name;
    QByteArray bytes = host + ' ' + key.type + ' ' + key.base64 + '\n';

    ensureFolder(QFileInfo(path).absolutePath());
    // Reading is needed for the pread() below, and 0600 applies only when the file is created.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw LocalFileError(QStringLiteral("写入"), path, systemError(errno));

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw LocalFileError(QStringLiteral("写入"), path, systemError(error));
    }
    // With 120 bytes in the file, the byte at offset 119 is checked. An empty file, or a failed
    // read, leaves the newline in place and adds none.
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        bytes.prepend('\n');

    int error = writeAll(fd, bytes);
    // EINVAL means that this kind of file cannot be synced, which does not make the write a
    // failure.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (error != 0) {
        // Leave no cut line behind: back to the length it had.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, info.st_size);
        ::close(fd);
        throw LocalFileError(QStringLiteral("写入"), path, systemError(error));
    }
    if (::close(fd) != 0) {
        error = errno;
        throw LocalFileError(QStringLiteral("写入"), path, systemError(error));
    }
}
