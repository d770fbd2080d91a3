#include "remote/transfer/LocalFiles.h"

#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"

#include <QFile>
#include <QSaveFile>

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

DownloadTarget::DownloadTarget(const QString& path) : m_path(path), m_file(std::make_unique<QSaveFile>(path))
{
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw LocalFileError(QStringLiteral("写入"), path, m_file->errorString());
    m_fd = m_file->handle();
}

// QSaveFile removes its temporary file unless it was committed.
DownloadTarget::~DownloadTarget() = default;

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
    if (::ftruncate(m_fd, off_t(size)) != 0)
        throw LocalFileError(QStringLiteral("写入"), m_path, systemError(errno));
    if (!m_file->commit())
        throw LocalFileError(QStringLiteral("写入"), m_path, m_file->errorString());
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
}

UploadSource::~UploadSource()
{
    ::close(m_fd);
}
