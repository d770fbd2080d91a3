#include "state/saved/QueueFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <cerrno>

#include <unistd.h>

namespace {

// The file at path replaced whole by bytes, readable by this user only.
void replace(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    file.commit();
}

} // namespace

QueueFile::QueueFile(QString path) : m_path(std::move(path))
{
    m_writer.setMaxThreadCount(1);
}

QueueFile::~QueueFile()
{
    waitForWrites();
}

void QueueFile::waitForWrites()
{
    m_writer.waitForDone();
}

qint64 QueueFile::size() const
{
    return QFileInfo(m_path).size();
}

QString QueueFile::keepAside() const
{
    const QString stem = m_path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        QString aside = n == 0 ? stem : stem + QLatin1Char('-') + QString::number(n);
        // link + unlink: never replaces a file already there, as rename would.
        if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
            ::unlink(QFile::encodeName(m_path).constData());
            return aside;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

QByteArray QueueFile::read() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void QueueFile::write(const QByteArray& bytes, std::function<void()> written)
{
    const bool same = bytes == m_written;
    if (same && !written)
        return;
    m_written = bytes;
    // A failed write leaves the last one whole. The same bytes again are not
    // written, but written still waits for the write that holds them.
    (void)QtConcurrent::run(
        &m_writer, [path = m_path, bytes = same ? QByteArray() : bytes, same, written = std::move(written)] {
            if (!same)
                replace(path, bytes);
            if (written)
                written();
        });
}
