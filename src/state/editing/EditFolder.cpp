#include "state/editing/EditFolder.h"

#include "model/LocalFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr char lockName[] = ".lock";
// A folder with no lock file yet is either being made this moment or was
// left by a start that ended between making it and its lock: only the
// latter is this old.
constexpr qint64 unlockedGraceSeconds = 60;

// Opens path's lock file and takes its lock without waiting: the descriptor,
// or -1 where it is missing or another process holds it.
int takeLock(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the folder at path was left by a Pelinor that has ended.
bool isLeftOver(const QString& path)
{
    const QString lock = path + QLatin1Char('/') + QLatin1String(lockName);
    if (const int fd = takeLock(lock, 0); fd >= 0) {
        ::close(fd);
        return true;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(lock).constData(), &info) == 0)
        return false; // held: its Pelinor runs
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           ::time(nullptr) - info.st_mtime > unlockedGraceSeconds;
}

} // namespace

EditFolder::EditFolder(QString base) : m_base(std::move(base))
{
}

EditFolder::~EditFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

QString EditFolder::defaultBase()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base.isEmpty() ? QDir::tempPath() : base;
}

void EditFolder::removeLeftovers(const QString& base)
{
    const QDir folder(base);
    const QFileInfoList found = folder.entryInfoList({QStringLiteral("pelinor-edit-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : found) {
        if (entry.ownerId() == ::getuid() && isLeftOver(entry.filePath()))
            QDir(entry.filePath()).removeRecursively();
    }
}

QString EditFolder::place(const QString& name)
{
    if (!m_dir) {
        auto dir = std::make_unique<QTemporaryDir>(m_base + QStringLiteral("/pelinor-edit-XXXXXX"));
        if (!dir->isValid() || !QFile::setPermissions(dir->path(), ownerOnly))
            throw LocalFileError(QStringLiteral("创建"), dir->path(), dir->errorString());
        const int lock = takeLock(dir->filePath(QLatin1String(lockName)), O_CREAT | O_EXCL);
        if (lock < 0)
            throw LocalFileError(QStringLiteral("创建"), dir->filePath(QLatin1String(lockName)), QString());
        m_dir = std::move(dir);
        m_lock = lock;
    }
    const QString folder = m_dir->filePath(QString::number(++m_placed));
    if (!QDir().mkdir(folder, ownerOnly))
        throw LocalFileError(QStringLiteral("创建"), folder, QString());
    // A name that would leave its folder (empty, "." or "..", holding "/"
    // or NUL) is refused.
    QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    const QFileInfo placed(path);
    if (placed.path() != folder || placed.fileName() != name || name.contains(QChar(u'\0')))
        throw LocalFileError(QStringLiteral("创建"), path, QStringLiteral("文件名不能用作本地文件名"));
    QFile file(path);
    // A download keeps the mode of the file it replaces: 0600 from the start.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerReadWrite))
        throw LocalFileError(QStringLiteral("创建"), path, file.errorString());
    return path;
}

QString EditFolder::path() const
{
    return m_dir ? m_dir->path() : QString();
}
