#include "state/editing/EditFolder.h"

#include "model/LocalFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

EditFolder::EditFolder() = default;
EditFolder::~EditFolder() = default;

QString EditFolder::place(const QString& name)
{
    if (!m_dir) {
        // The runtime folder is the user's own and in memory; where there is
        // none, the system's temporary folder.
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/pelinor-edit-XXXXXX"));
        if (!dir->isValid() || !QFile::setPermissions(dir->path(), ownerOnly))
            throw LocalFileError(QStringLiteral("创建"), dir->path(), dir->errorString());
        m_dir = std::move(dir);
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
