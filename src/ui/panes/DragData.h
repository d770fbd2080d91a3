#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

// What dragged entries carry: local files as file URLs (text/uri-list, as
// desktop file managers drag them), remote entries as their full remote
// paths under a type of Pelinor's own.
namespace DragData {

inline const QString remoteItemsType = QStringLiteral("application/x-pelinor-remote-items");
inline const QString localItemsType = QStringLiteral("text/uri-list");

QMimeData* forRemotePaths(const QStringList& paths);
QMimeData* forLocalPaths(const QStringList& paths);
// The remote paths a drag carries, or none.
QStringList remotePaths(const QMimeData& data);
// The local files a drag names (file URLs only), or none.
QStringList localPaths(const QMimeData& data);

} // namespace DragData
