/*
 * Holds the local side of copies: a download fills a temporary file beside its final name, and an
 * upload reads a file whose size, mode and time are taken once at opening. A DownloadTarget ends
 * in one of three ways: commit renames the file into place, keep closes it and returns a stamp,
 * and destruction without either deletes it. An empty m_temporary or a negative m_fd tells the
 * destructor that nothing is left to delete or close. A later attempt continues or discards a kept
 * file only if it still matches its stamp.
 */
#include "remote/transfer/LocalFiles.h"

#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/ResumeRules.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The caller owns the descriptor and must close it.
int openForReading(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw LocalFileError(QStringLiteral("读取"), path, systemError(errno));
    return fd;
}

// The process's umask, read without changing it (umask() itself would
// change it for every thread for a moment).
quint32 processUmask()
{
    // Read once and then kept, so a later change of the umask is not seen.
    static const quint32 mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The value is octal: "0022" in base 8 gives 18, which is 022.
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return quint32(value);
                }
            }
        }
        return quint32(022);
    }();
    return mask;
}

// The mode a file created now gets from permissions: what the umask lets through.
quint32 masked(quint32 permissions)
{
    // 0666 under a umask of 022 becomes 0644; 0777 also drops the setuid, setgid and sticky bits.
    return permissions & ~processUmask() & 0777;
}

// The mode the finished file gets at path: a file replaced keeps its own;
// lstat, so a link's target says nothing.
quint32 modeFor(const QString& path, std::optional<quint32> permissions)
{
    struct stat existing {};
    if (::lstat(QFile::encodeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return masked(permissions.value_or(0666));
}

// A temporary file's name: ".pelinor-" six characters ".part" (see mkostemps).
bool isTemporaryName(const QString& name)
{
    // Nine characters, six and five make the 20.
    return name.size() == 20 && name.startsWith(QLatin1String(".pelinor-")) &&
           name.endsWith(QLatin1String(".part"));
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Absolute, so that a relative and a full path to one folder compare equal; symbolic links in it
// are not resolved.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// A file as it is now, in folder: what a record knows it by.
PartialStamp stampOf(const QString& folder, const struct stat& info)
{
    return PartialStamp{folder, qint64(info.st_size), nanoseconds(info.st_mtim), qint64(info.st_ino)};
}

// Whether info is the temporary file kept stamped: a regular file of this
// user, under a temporary name, the inode made then, only grown since.
bool isKeptFile(const ResumePoint& kept, const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           isTemporaryName(QFileInfo(kept.temporary).fileName()) && kept.stamp.inode >= 0 &&
           qint64(info.st_ino) == kept.stamp.inode &&
           remote::matchesStamp(kept, folderOf(kept.temporary), qint64(info.st_size),
                                nanoseconds(info.st_mtim));
}

// Refuses a name longer than the folder's file system takes, before any byte moves.
void checkName(const QString& path)
{
    const QFileInfo where(path);
    const QByteArray folder = QFile::encodeName(where.path());
    // The limit counts bytes, not characters: 100 Chinese characters take 300 bytes in UTF-8, too
    // many where 255 is the limit. The temporary name is short, so without this check the failure
    // would come only at the rename, after the whole download. A result of -1 (no limit, or none
    // known) skips the check.
    const long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (longest > 0 && QFile::encodeName(where.fileName()).size() > longest)
        throw LocalFileError(QStringLiteral("写入"), path,
                             QStringLiteral("文件名有 %1 字节，超过本地文件系统允许的 %2 字节")
                                 .arg(QFile::encodeName(where.fileName()).size())
                                 .arg(longest));
}

} // namespace

// Accepts a single path component: ".." or "a/b" would lead to another folder, and a NUL would cut
// the path short in system calls.
bool isSafeLocalName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

void checkReadable(const QString& path)
{
    ::close(openForReading(path));
}

DownloadTarget::DownloadTarget(const QString& path, std::optional<quint32> permissions)
    : m_path(path), m_mode(modeFor(path, permissions))
{
    checkName(path);
    // In the final file's own folder, because rename cannot move a file to another file system.
    QByteArray pattern = QFile::encodeName(QFileInfo(path).path()) + "/.pelinor-XXXXXX.part";
    // 5 is the length of ".part", the suffix after the six X's; mkostemps writes the name it chose
    // into pattern.
    m_fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (m_fd < 0)
        throw LocalFileError(QStringLiteral("写入"), path, systemError(errno));
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        // Saved first, since close and unlink may change errno. The destructor does not run when a
        // constructor throws, so the cleanup is done by hand.
        const int error = errno;
        ::close(m_fd);
        ::unlink(pattern.constData());
        throw LocalFileError(QStringLiteral("写入"), path, systemError(error));
    }
    m_temporary = pattern;
    m_stamp = stampOf(folderOf(path), info);
}

DownloadTarget::DownloadTarget(const QString& path, std::optional<quint32> permissions,
                               const ResumePoint& kept)
    : m_path(path), m_mode(modeFor(path, permissions))
{
    checkName(path);
    const auto refuse = [&](const QString& why) {
        throw LocalFileError(QStringLiteral("续传"), kept.temporary, why);
    };
    if (folderOf(kept.temporary) != folderOf(path) || !isTemporaryName(QFileInfo(kept.temporary).fileName()))
        refuse(QStringLiteral("不是 Pelinor 的临时文件"));
    const QByteArray encoded = QFile::encodeName(kept.temporary);
    // Without O_TRUNC, as the bytes already there are to stay; O_NOFOLLOW fails on a symbolic link
    // under that name.
    m_fd = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0)
        refuse(systemError(errno));
    struct stat info {};
    // Checks the open descriptor, so the file examined is the one written to. With kept.bytes at
    // 1000, a file of 900 bytes is refused; one of 1200 passes, and writing goes on from 1000.
    if (::fstat(m_fd, &info) != 0 || !isKeptFile(kept, info) || qint64(info.st_size) < kept.bytes) {
        ::close(m_fd);
        m_fd = -1;
        refuse(QStringLiteral("临时文件已经改变"));
    }
    m_temporary = encoded;
    m_start = kept.bytes;
    m_stamp = stampOf(folderOf(path), info);
}

DownloadTarget::~DownloadTarget()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Still set only if neither commit nor keep has taken the file over.
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
}

void DownloadTarget::writeAt(const char* bytes, qsizetype count, qint64 offset)
{
    while (count > 0) {
        // pwrite takes its own offset and leaves the file position alone, so chunks may be written
        // in whatever order they arrive.
        const ssize_t written = ::pwrite(m_fd, bytes, size_t(count), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
        }
        // A write may take fewer bytes than asked: after 40000 of 65536, the loop goes on with the
        // remaining 25536.
        bytes += written;
        count -= written;
        offset += written;
    }
}

void DownloadTarget::commit(qint64 size)
{
    // Cuts off what lies past the end, such as bytes left by an earlier attempt. The mode is set
    // before the rename, so the file appears under its final name with it.
    if (::ftruncate(m_fd, off_t(size)) != 0 || ::fchmod(m_fd, mode_t(m_mode)) != 0)
        throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
    const int closed = ::close(m_fd);
    // Cleared even if close failed: the number may already belong to another file, which the
    // destructor would then close.
    m_fd = -1;
    // rename replaces the name itself: a symbolic link there is not followed.
    if (closed != 0 || ::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
    // Only after the rename: a throw above leaves the name set, and the destructor removes the
    // file.
    m_temporary.clear();
}

QString DownloadTarget::partialPath() const
{
    return QFile::decodeName(m_temporary);
}

ResumePoint DownloadTarget::keep()
{
    ResumePoint kept;
    // The stamp from opening stands in if fstat fails; otherwise it is renewed, as writing has
    // changed size and time.
    kept.stamp = m_stamp;
    struct stat info {};
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0)
        kept.stamp = stampOf(m_stamp.folder, info);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Emptying m_temporary keeps the destructor from deleting the file.
    kept.temporary = QFile::decodeName(std::exchange(m_temporary, QByteArray()));
    return kept;
}

void DownloadTarget::discard(const ResumePoint& kept)
{
    const QByteArray encoded = QFile::encodeName(kept.temporary);
    struct stat info {};
    // A file that no longer matches its stamp is left alone, and so is a link under its name.
    if (::lstat(encoded.constData(), &info) == 0 && isKeptFile(kept, info))
        ::unlink(encoded.constData());
}

UploadSource::UploadSource(const QString& path) : m_path(path), m_fd(openForReading(path))
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw LocalFileError(QStringLiteral("读取"), path, systemError(error));
    }
    // Taken from the descriptor, so they describe the file being read even if the path is given to
    // another one.
    m_size = qint64(info.st_size);
    m_permissions = quint32(info.st_mode) & 0777;
    m_modified = nanoseconds(info.st_mtim);
}

UploadSource::~UploadSource()
{
    ::close(m_fd);
}
