/*
 * Packs dragged paths into MIME data and reads them back on a drop. Remote paths travel in a
 * format of their own, local ones as file URLs, which other programs understand too.
 */
#include "ui/panes/DragData.h"

#include <QUrl>

namespace DragData {

// Remote paths are UTF-8, separated by NUL, which no path holds.

QMimeData* forRemotePaths(const QStringList& paths)
{
    // The caller takes ownership of the returned object.
    auto* data = new QMimeData;
    data->setData(remoteItemsType, paths.join(QChar(0)).toUtf8());
    return data;
}

QMimeData* forLocalPaths(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

QStringList remotePaths(const QMimeData& data)
{
    if (!data.hasFormat(remoteItemsType))
        return {};
    // Skipping empty parts makes empty data an empty list instead of one empty path.
    return QString::fromUtf8(data.data(remoteItemsType)).split(QChar(0), Qt::SkipEmptyParts);
}

QStringList localPaths(const QMimeData& data)
{
    QStringList paths;
    const QList<QUrl> urls = data.urls();
    for (const QUrl& url : urls) {
        // A drop can also carry web links, which have no local path and are passed over.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace DragData
