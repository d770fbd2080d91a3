/*
 * Resolves relative names against one temporary folder and makes, lists or removes what lies in
 * it. file() and folder() return cleaned paths because filePath() builds both.
 */
#include "TestFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>

TestFolder::TestFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder: %s", qPrintable(m_dir.errorString()));
}

QString TestFolder::path() const
{
    return QDir::cleanPath(m_dir.path());
}

QString TestFolder::filePath(const QString& relative) const
{
    return relative.isEmpty() ? path() : QDir::cleanPath(m_dir.filePath(relative));
}

QString TestFolder::file(const QString& relative, const QByteArray& bytes) const
{
    const QString target = filePath(relative);
    // For "a/b.txt" this makes "a"; for a bare "b.txt" QFileInfo gives ".", which cleans to the
    // folder itself.
    folder(QFileInfo(relative).path());
    writeFile(target, bytes);
    return target;
}

QString TestFolder::folder(const QString& relative) const
{
    const QString target = filePath(relative);
    if (!QDir().mkpath(target))
        qFatal("cannot create test folder %s", qPrintable(target));
    return target;
}

QStringList TestFolder::names() const
{
    return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void TestFolder::clear() const
{
    const QDir dir(path());
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // isDir() follows links, so without the second test a link to a folder would have its
        // target emptied instead of being removed itself.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
