/*
 * Runs a Python script that mounts one temporary folder's files at another, and watches the
 * kernel's mount table to learn when the mount is ready.
 */
#include "SlowFolder.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

SlowFolder::SlowFolder() = default;

SlowFolder::~SlowFolder()
{
    // Unmounted before the script is ended and before m_mount deletes its folder.
    if (isMounted())
        QProcess::execute(QStringLiteral("umount"), {m_mount.path()});
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
}

bool SlowFolder::start()
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_skipReason = QStringLiteral("a FUSE mount needs root and /dev/fuse");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(PELINOR_TEST_SCRIPTS "/slow_folder.py"), m_source.path(), m_mount.path()});
    // The wait also ends when the script exits early, so the mount is checked once more to tell
    // success from failure.
    if (!QTest::qWaitFor([this] { return isMounted() || m_process.state() == QProcess::NotRunning; },
                         20000) ||
        !isMounted()) {
        m_skipReason =
            QStringLiteral("slow_folder.py did not mount: ") + QString::fromUtf8(m_process.readAll());
        return false;
    }
    return true;
}

bool SlowFolder::isMounted() const
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The spaces match a whole field: "/tmp/a" is not found in a line for "/tmp/ab".
    const QByteArray needle = ' ' + QFile::encodeName(m_mount.path()) + ' ';
    return mounts.readAll().contains(needle);
}
