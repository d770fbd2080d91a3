#include "PrivateTrash.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Sets name to value, or unsets it where value is null.
void restore(const char* name, const QByteArray& value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

PrivateTrash::PrivateTrash() : m_oldHome(qgetenv("HOME")), m_oldDataHome(qgetenv("XDG_DATA_HOME"))
{
    if (!m_home.isValid())
        qFatal("cannot create a temporary folder: %s", qPrintable(m_home.errorString()));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".local/share"))));
    // The trash's own folder is made by the first file trashed; its parent must be there.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.startsWith(m_home.path()) || !QDir().mkpath(data))
        qFatal("cannot make the data folder %s inside %s", qPrintable(data), qPrintable(m_home.path()));
    m_trash = data + QStringLiteral("/Trash");
}

PrivateTrash::~PrivateTrash()
{
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldDataHome);
}

QStringList PrivateTrash::names() const
{
    return QDir(m_trash + QStringLiteral("/files"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
