// Drops and folder transfers: the trees are walked (local ones on the thread
// pool, remote ones on the connection), conflicts are settled once per move,
// folders are made before their files, then every file is a job of its own
// and the move's summary row counts them.
#include "state/Store.h"

#include "model/RemoteName.h"

#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/FolderMove.h"
#include "state/LocalTree.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// A random UUID of 36 upper-case characters, hyphens kept, so that two summary rows do not share
// an ID.
QString newJobID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The top entries of a walk: its relative paths without a "/".
QStringList topNames(const TreeListing& tree)
{
    // Folders come first, then files: a walk with the folders a and a/b and the files a/x.txt and
    // c.txt gives a, c.txt.
    QStringList names;
    for (const QString& folder : tree.folders) {
        if (!folder.contains(QLatin1Char('/')))
            names.append(folder);
    }
    for (const TreeFile& file : tree.files) {
        if (!file.relative.contains(QLatin1Char('/')))
            names.append(file.relative);
    }
    return names;
}

} // namespace

// Walks the local trees on the thread pool, then hands the listing to planUpload. The move, and
// its summary row if it has one, is made before the walk, so a walk that fails already has a place
// to report to.
void Store::uploadEntries(const QStringList& localPaths, const QString& remoteFolder)
{
    if (!m_connected) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    if (localPaths.isEmpty())
        return;
    QStringList names;
    bool hasFolder = false;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        // isDir() follows links, so a link to a folder is ruled out here: dropped alone, it gives
        // the move no summary row.
        hasFolder = hasFolder || (info.isDir() && !info.isSymLink());
        names.append(info.fileName());
    }
    const std::shared_ptr<FolderMove> move = beginMove(TransferKind::upload, remoteFolder, names, hasFolder);
    onFinished(
        QtConcurrent::run(&walkLocalTree, localPaths), this,
        [this, move](const TreeListing& local) { planUpload(move, local); },
        [this, move](const QString& error) { failMove(move, error); });
}

// Two waits in a row: the remote trees are walked, then prepareLocalTree gets their folders and
// file names and answers with the names planDownload treats as taken. An error in either step ends
// in failMove.
void Store::downloadEntries(const QStringList& remotePaths, const QString& localFolder)
{
    if (!m_connected) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    if (remotePaths.isEmpty())
        return;
    QStringList names;
    for (const QString& path : remotePaths)
        names.append(remoteName::display(RemoteItem::nameOf(path)));
    // One pass over the listing, however many entries were dropped.
    const QSet<QString> chosen(remotePaths.cbegin(), remotePaths.cend());
    // Whether a path is a folder is read from the current listing; a path that is not in
    // m_remoteItems does not count as one.
    const bool hasFolder =
        std::any_of(m_remoteItems.cbegin(), m_remoteItems.cend(),
                    [&](const RemoteItem& item) { return item.isDir && chosen.contains(item.path); });
    const std::shared_ptr<FolderMove> move = beginMove(TransferKind::download, localFolder, names, hasFolder);
    const auto failed = [this, move](const QString& error) { failMove(move, error); };
    onFinished(
        m_session.walkTree(remotePaths), this,
        [this, move, failed](const TreeListing& remote) {
            QStringList files;
            files.reserve(remote.files.size());
            for (const TreeFile& file : remote.files)
                files.append(file.relative);
            onFinished(
                QtConcurrent::run(&prepareLocalTree, move->target, remote.folders, files), this,
                [this, move, remote](const QStringList& existing) { planDownload(move, remote, existing); },
                failed);
        },
        failed);
}

// Makes the state that the later steps of one move share. Without a folder summaryID stays empty,
// and that is how startCopies, failMove and showMove tell that there is no summary row. names must
// hold at least one entry when hasFolder is set, as its first one is read.
std::shared_ptr<FolderMove> Store::beginMove(TransferKind kind, const QString& target,
                                             const QStringList& names, bool hasFolder)
{
    auto move = std::make_shared<FolderMove>();
    move->kind = kind;
    move->target = target;
    if (hasFolder) {
        move->summaryID = newJobID();
        // The folder photos alone is titled "photos/"; dropped with two other entries it becomes
        // "photos 等 3 项".
        const QString name = names.size() == 1
                                 ? names.first() + QLatin1Char('/')
                                 : QStringLiteral("%1 等 %2 项").arg(names.first()).arg(names.size());
        insertJob(TransferJob{move->summaryID, name, kind, 0, 0, TransferState::running,
                              QStringLiteral("准备中"), QString()});
    }
    return move;
}

// Looks up the move's top names on the remote side, not the whole target folder, then settles
// conflicts, makes the folders and starts the copies, in that order.
void Store::planUpload(const std::shared_ptr<FolderMove>& move, const TreeListing& local)
{
    move->skipped = local.skipped;
    QStringList targets;
    for (const QString& name : topNames(local))
        targets.append(RemoteItem::join(move->target, name));
    // With no top name there is nothing to look up. startCopies is still called with an empty
    // list, because it finishes the summary row or tells how many entries were skipped.
    if (targets.isEmpty()) {
        startCopies(move, {});
        return;
    }
    const auto failed = [this, move](const QString& error) { failMove(move, error); };
    // What is already there decides the conflicts.
    onFinished(
        m_session.walkTree(targets), this,
        [this, move, local, failed](const TreeListing& remote) {
            // Folders and the walk's other taken names count as well as files, so a file is also
            // in conflict with a folder of the same name.
            QSet<QString> there(remote.taken.cbegin(), remote.taken.cend());
            there.unite(QSet<QString>(remote.folders.cbegin(), remote.folders.cend()));
            for (const TreeFile& file : remote.files)
                there.insert(file.relative);
            // Serves as both checks, since the walk has already fetched the names; planDownload
            // needs two different ones. It refers to there, so it must not be kept beyond this
            // continuation.
            const auto inUse = [&there](const QString& relative) { return there.contains(relative); };
            const QList<PlannedCopy> copies = resolveConflicts(local.files, inUse, inUse, m_dialogs);
            // Without folders the copies start at once; otherwise they wait for makeFolders,
            // because a file cannot be written before its parent folder exists.
            if (local.folders.isEmpty()) {
                startCopies(move, copies);
                return;
            }
            QStringList folders;
            folders.reserve(local.folders.size());
            for (const QString& folder : local.folders)
                folders.append(RemoteItem::join(move->target, folder));
            onFinished(
                m_session.makeFolders(folders), this,
                [this, move, copies] {
                    // A tree of empty folders has no copies, so copyFinished never runs for it and
                    // this is its only relisting.
                    relistAfterUpload();
                    startCopies(move, copies);
                },
                failed);
        },
        failed);
}

// Runs after prepareLocalTree has finished. existing holds relative names, compared as they are
// with those of the remote walk.
void Store::planDownload(const std::shared_ptr<FolderMove>& move, const TreeListing& remote,
                         const QStringList& existing)
{
    move->skipped = remote.skipped;
    const QSet<QString> there(existing.cbegin(), existing.cend());
    const QDir target(move->target);
    const QList<PlannedCopy> copies = resolveConflicts(
        remote.files, [&there](const QString& relative) { return there.contains(relative); },
        [&](const QString& relative) {
            // Only new names are looked up, one by one.
            const QFileInfo info(target.filePath(relative));
            // exists() follows links and is false for one whose target is gone; isSymLink() keeps
            // such a name from being taken as free.
            return there.contains(relative) || info.exists() || info.isSymLink();
        },
        m_dialogs);
    // As with uploads, empty folders bring no finished copy that would relist the pane.
    if (!remote.folders.isEmpty())
        relistLocalAfterDownload();
    startCopies(move, copies);
}

void Store::startCopies(const std::shared_ptr<FolderMove>& move, const QList<PlannedCopy>& copies)
{
    // A move without a row of its own says what it left out.
    if (copies.isEmpty() && move->summaryID.isEmpty() && move->skipped > 0)
        flash(QStringLiteral("跳过 %1 个链接或特殊文件").arg(move->skipped));
    // Both totals are set before a copy is queued: showMove compares finished with files, and a
    // total that still grew could make the move look done too early.
    move->files = int(copies.size());
    for (const PlannedCopy& copy : copies)
        move->bytes += copy.size;
    // With no copies, finished and files are both 0, so this call already reports the summary as
    // done.
    showMove(*move);
    // The list shows the move's files in walking order above its summary
    // row: the last file is added first. Ten thousand files join the list
    // a slice at a time, as any jobs chosen together start.
    for (auto copy = copies.crbegin(); copy != copies.crend(); ++copy)
        m_starts.add([this, move, copy = *copy] { startCopy(move, copy); });
}

// Turns one planned copy into an order, with the destination joined by the rules of the side it
// lies on. The callback shares ownership of move, so the counters live until the last copy has
// reported.
void Store::startCopy(const std::shared_ptr<FolderMove>& move, const PlannedCopy& copy)
{
    const qint64 size = copy.size;
    const QString destination = move->kind == TransferKind::upload
                                    ? RemoteItem::join(move->target, copy.relative)
                                    : QDir(move->target).filePath(copy.relative);
    startOrder({move->kind, copy.relative, copy.source, destination, size},
               [this, move, size](bool failed) { copyFinished(move, size, failed); });
}

// Counts one ended copy, whether it worked or not. Only a success adds its planned size: of two
// files of 10 and 30 bytes, with the second failing, showMove passes on 10 of 40.
void Store::copyFinished(const std::shared_ptr<FolderMove>& move, qint64 size, bool failed)
{
    // finished includes the failed copies; otherwise a move with one failure would stay in the
    // running state. The counters change before showMove reads them.
    ++move->finished;
    if (failed)
        ++move->failed;
    else
        move->doneBytes += size;
    showMove(*move);
    relistAfter(move->kind)(failed);
}

// Ends a move whose walk, local preparation or folder making failed, so before its copies were
// queued. The error goes to the summary row, or to a toast when the move has none.
void Store::failMove(const std::shared_ptr<FolderMove>& move, const QString& error)
{
    if (move->summaryID.isEmpty())
        flash(error);
    else
        updateJob(move->summaryID, 0, 0, TransferState::failed, error);
}

// Works out the summary from the counters alone, so it can be called after each change. The move
// is running until finished reaches files; then one failed copy is enough to make it failed. With
// 5 files and 2 failures the text counts 2 failed and 3 done.
void Store::showMove(const FolderMove& move)
{
    if (move.summaryID.isEmpty())
        return;
    const QString skipped =
        move.skipped > 0 ? QStringLiteral("，跳过 %1 个链接或特殊文件").arg(move.skipped) : QString();
    if (move.finished < move.files) {
        updateJob(move.summaryID, move.doneBytes, move.bytes, TransferState::running,
                  QStringLiteral("%1 / %2 个文件").arg(move.finished).arg(move.files));
    } else if (move.failed > 0) {
        updateJob(move.summaryID, move.doneBytes, move.bytes, TransferState::failed,
                  QStringLiteral("%1 个文件失败，%2 个完成").arg(move.failed).arg(move.files - move.failed) +
                      skipped);
    } else {
        // A move of empty files or of folders alone has 0 bytes and is passed on as 0 of 1, which
        // keeps the total above zero; 40 bytes give 40 of 40.
        updateJob(move.summaryID, move.bytes, qMax<qint64>(move.bytes, 1), TransferState::done,
                  QStringLiteral("完成 %1 个文件").arg(move.files) + skipped);
    }
}
