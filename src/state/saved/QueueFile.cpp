#include "state/saved/QueueFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <cerrno>

#include <unistd.h>

QueueFile::QueueFile(QString path) : m_path(std::move(path))
{
    m_writer.setMaxThreadCount(1);
}

QueueFile::~QueueFile()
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

void QueueFile::write(const QByteArray& bytes)
{
    if (bytes == m_written)
        return;
    m_written = bytes;
    // Nothing waits for the outcome: a failed write leaves the last one whole.
    (void)QtConcurrent::run(&m_writer, [path = m_path, bytes] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(bytes);
        file.commit();
    });
}
