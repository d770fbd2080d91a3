#include "state/saved/QueueFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

QueueFile::QueueFile(QString path) : m_path(std::move(path))
{
    m_writer.setMaxThreadCount(1);
}

QueueFile::~QueueFile()
{
    m_writer.waitForDone();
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
