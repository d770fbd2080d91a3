#include "PrivateMounts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// unshare() gives the calling thread a copy of the mount tree; the first
// call is enough for the rest of its life.
QString enterOwnNamespace()
{
    static thread_local const QString reason = []() -> QString {
        if (::geteuid() != 0)
            return QStringLiteral("a mount namespace of its own needs root");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("no mount namespace of its own: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }();
    return reason;
}

} // namespace

PrivateMounts::PrivateMounts() : m_skipReason(enterOwnNamespace())
{
}

PrivateMounts::~PrivateMounts()
{
    while (!m_mounted.isEmpty())
        ::umount2(QFile::encodeName(m_mounted.takeLast()).constData(), MNT_DETACH);
}

bool PrivateMounts::bind(const QString& source, const QString& target, bool readOnly)
{
    if (!isReady())
        return false;
    const QByteArray to = QFile::encodeName(target);
    if (::mount(QFile::encodeName(source).constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_mounted << target;
    // A bind mount is made read-only by remounting it.
    return !readOnly ||
           ::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}
