/*
 * Reads one entry's properties through QFileInfo and stat, and applies a permission change by
 * running chmod over the steps a PermissionPlan lays out. Reading keeps what it has when stat
 * fails; changing reports each refusal to the plan, whose finish gives the result. Error codes
 * become short reasons, with the system's own text as detail.
 */
#include "state/local/LocalPermissions.h"

#include "model/APIFailure.h"
#include "remote/PermissionPlan.h"
#include "state/local/LocalTree.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Why the system refused, in the words the remote side uses.
QString reasonOf(int code)
{
    switch (code) {
    case EPERM:
    case EACCES:
        return QStringLiteral("没有权限");
    case ENOENT:
        return QStringLiteral("没有这个文件或文件夹");
    case EROFS:
        return QStringLiteral("存储介质有写保护");
    default:
        return QStringLiteral("系统拒绝了请求");
    }
}

// The user or group name, or else the number.
QString nameOr(const QString& name, uint id)
{
    return name.isEmpty() ? QString::number(id) : name;
}

} // namespace

EntryProperties localProperties(const QString& path)
{
    const QFileInfo info(path);
    EntryProperties properties;
    properties.name = info.fileName();
    properties.path = path;
    properties.isLink = info.isSymLink();
    if (properties.isLink)
        properties.linkTarget = info.symLinkTarget();
    properties.isDir = info.isDir();
    properties.size = properties.isDir ? 0 : info.size();
    // stat follows links, so a link shows its target's date, owner and mode. For a dangling link
    // it fails, and these fields keep their defaults.
    struct stat own;
    if (::stat(QFile::encodeName(path).constData(), &own) != 0)
        return properties;
    properties.modified = QDateTime::fromMSecsSinceEpoch(
        qint64(own.st_mtim.tv_sec) * 1000 + own.st_mtim.tv_nsec / 1000000, Qt::UTC);
    properties.owner = nameOr(info.owner(), own.st_uid);
    properties.group = nameOr(info.group(), own.st_gid);
    // Drops the file type bits but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    properties.permissions = quint32(own.st_mode) & 07777;
    return properties;
}

int changeLocalPermissions(const QString& path, const PermissionChange& change)
{
    PermissionPlan plan(path, change, change.reachesInside() ? walkLocalTree({path}) : TreeListing());
    for (const PermissionPlan::Step& step : plan.steps()) {
        if (::chmod(QFile::encodeName(step.path).constData(), mode_t(step.mode)) != 0) {
            // Taken before the message is built, since calls made in between may overwrite errno.
            const int code = errno;
            plan.refused(withDetail(QStringLiteral("修改权限 %1 失败：%2").arg(step.path, reasonOf(code)),
                                    QString::fromLocal8Bit(std::strerror(code))));
        }
    }
    return plan.finish();
}
