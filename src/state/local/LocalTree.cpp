#include "state/local/LocalTree.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Adds info as path to tree: a folder to walk further (true), a file, or a
// skipped entry. A link is followed only when the user chose it.
bool add(TreeListing& tree, const QFileInfo& info, const QString& relative, bool chosen)
{
    if ((info.isSymLink() && !chosen) || (!info.isDir() && !info.isFile())) {
        ++tree.skipped;
        tree.taken.append(relative);
        return false;
    }
    if (info.isDir()) {
        tree.folders.append(relative);
        tree.folderPaths.append(info.absoluteFilePath());
        return true;
    }
    tree.files.append(TreeFile{info.absoluteFilePath(), relative, info.size()});
    return false;
}

} // namespace

TreeListing walkLocalTree(const QStringList& paths)
{
    TreeListing tree;
    // Breadth first: every folder comes after the one holding it.
    QList<std::pair<QString, QString>> pending; // (absolute path, relative path)
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (add(tree, info, info.fileName(), true))
            pending.append({info.absoluteFilePath(), info.fileName()});
    }
    const QDir::Filters filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (qsizetype next = 0; next < pending.size(); ++next) {
        const auto [folder, relative] = pending.at(next);
        const QFileInfoList entries = QDir(folder).entryInfoList(filter, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString below = relative + QLatin1Char('/') + entry.fileName();
            if (add(tree, entry, below, false))
                pending.append({entry.absoluteFilePath(), below});
        }
    }
    return tree;
}

QStringList prepareLocalTree(const QString& root, const QStringList& folders, const QStringList& files)
{
    const QDir dir(root);
    for (const QString& folder : folders)
        dir.mkpath(folder);
    QStringList existing;
    for (const QString& file : files) {
        const QFileInfo info(dir.filePath(file));
        if (info.exists() || info.isSymLink())
            existing.append(file);
    }
    return existing;
}
