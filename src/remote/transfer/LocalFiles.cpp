#include "remote/transfer/LocalFiles.h"

#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"

#include <QFile>
#include <QFileInfo>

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
    static const quint32 mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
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
    return permissions & ~processUmask() & 0777;
}

} // namespace

bool isSafeLocalName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

void checkReadable(const QString& path)
{
    ::close(openForReading(path));
}

DownloadTarget::DownloadTarget(const QString& path, std::optional<quint32> permissions) : m_path(path)
{
    const QFileInfo where(path);
    const QByteArray folder = QFile::encodeName(where.path());
    const long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (longest > 0 && QFile::encodeName(where.fileName()).size() > longest)
        throw LocalFileError(QStringLiteral("写入"), path,
                             QStringLiteral("文件名有 %1 字节，超过本地文件系统允许的 %2 字节")
                                 .arg(QFile::encodeName(where.fileName()).size())
                                 .arg(longest));
    // A file replaced keeps its mode; lstat, so a link's target says nothing.
    struct stat existing {};
    if (::lstat(QFile::encodeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        m_mode = existing.st_mode & 07777;
    else
        m_mode = masked(permissions.value_or(0666));

    QByteArray pattern = folder + "/.pelinor-XXXXXX.part";
    m_fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (m_fd < 0)
        throw LocalFileError(QStringLiteral("写入"), path, systemError(errno));
    m_temporary = pattern;
}

DownloadTarget::~DownloadTarget()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
}

void DownloadTarget::writeAt(const char* bytes, qsizetype count, qint64 offset)
{
    while (count > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, size_t(count), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
        }
        bytes += written;
        count -= written;
        offset += written;
    }
}

void DownloadTarget::commit(qint64 size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0 || ::fchmod(m_fd, mode_t(m_mode)) != 0)
        throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
    const int closed = ::close(m_fd);
    m_fd = -1;
    // rename replaces the name itself: a symbolic link there is not followed.
    if (closed != 0 || ::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
    m_temporary.clear();
}

UploadSource::UploadSource(const QString& path) : m_path(path), m_fd(openForReading(path))
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw LocalFileError(QStringLiteral("读取"), path, systemError(error));
    }
    m_size = qint64(info.st_size);
    m_permissions = quint32(info.st_mode) & 0777;
}

UploadSource::~UploadSource()
{
    ::close(m_fd);
}
