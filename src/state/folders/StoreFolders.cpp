// Drops and folder transfers: the trees are walked (local ones on the thread
// pool, remote ones on the connection), conflicts are settled once per copy,
// folders are made before their files, then every file is a job of its own
// and the copy's summary row counts them.
#include "state/Store.h"

#include "model/RemoteName.h"

#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/folders/ConflictPlan.h"
#include "state/folders/FolderCopy.h"
#include "state/local/LocalTree.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QString newJobID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The top entries of a walk: its relative paths without a "/".
QStringList topNames(const TreeListing& tree)
{
    // Folders "docs" and "docs/img" with files "docs/a.txt" and "b.txt" give "docs" and "b.txt".
    // planUpload walks the server from these names, so deeper paths need no target of their own.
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

// Starts an upload in steps that do not block: the local walk, then planUpload. The callbacks
// share one FolderCopy, which lives as long as one of them or a file's job still holds it.
void Store::uploadEntries(const QStringList& localPaths, const QString& remoteFolder)
{
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    if (localPaths.isEmpty())
        return;
    QStringList names;
    bool hasFolder = false;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        hasFolder = hasFolder || info.isDir(); // a link to a folder is copied as one
        names.append(info.fileName());
    }
    // Begun before the walk, so that a walk that fails already has its row to report in.
    const std::shared_ptr<FolderCopy> folderCopy =
        beginFolderCopy(TransferKind::upload, remoteFolder, names, hasFolder);
    onFinished(
        QtConcurrent::run(&walkLocalTree, localPaths), this,
        [this, folderCopy](const TreeListing& local) { planUpload(folderCopy, local); },
        [this, folderCopy](const QString& error) { failFolderCopy(folderCopy, error); });
}

// Walks the remote trees, prepares the local folder for them, then plans. A failure in either step
// ends in failFolderCopy, and no file has started by then.
void Store::downloadEntries(const QStringList& remotePaths, const QString& localFolder)
{
    if (!connected()) {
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
    // Whether an entry is a folder is known here only from m_remoteItems; a path that is not in it
    // counts as a file and brings no summary row.
    const bool hasFolder =
        std::any_of(m_remoteItems.cbegin(), m_remoteItems.cend(),
                    [&](const RemoteItem& item) { return item.isDir && chosen.contains(item.path); });
    const std::shared_ptr<FolderCopy> folderCopy =
        beginFolderCopy(TransferKind::download, localFolder, names, hasFolder);
    const auto failed = [this, folderCopy](const QString& error) { failFolderCopy(folderCopy, error); };
    onFinished(
        m_session.walkTree(remotePaths), this,
        [this, folderCopy, failed](const TreeListing& remote) {
            QStringList files;
            files.reserve(remote.files.size());
            for (const TreeFile& file : remote.files)
                files.append(file.relative);
            // The target, folders and names are passed as arguments, which run copies for the pool
            // thread, so that thread does not touch folderCopy while the main thread may.
            onFinished(
                QtConcurrent::run(&prepareLocalTree, folderCopy->target, remote.folders, files), this,
                [this, folderCopy, remote](const QStringList& existing) {
                    planDownload(folderCopy, remote, existing);
                },
                failed);
        },
        failed);
}

// Makes the state shared by one copy's steps. Without a folder summaryID stays empty, and the
// other methods take that to mean that there is no row to update.
std::shared_ptr<FolderCopy> Store::beginFolderCopy(TransferKind kind, const QString& target,
                                                   const QStringList& names, bool hasFolder)
{
    auto folderCopy = std::make_shared<FolderCopy>();
    folderCopy->kind = kind;
    folderCopy->target = target;
    if (hasFolder) {
        folderCopy->summaryID = newJobID();
        // names must not be empty, which both callers ensure by returning early. A single folder
        // "docs" is shown as "docs/".
        const QString name = names.size() == 1
                                 ? names.first() + QLatin1Char('/')
                                 : QStringLiteral("%1 等 %2 项").arg(names.first()).arg(names.size());
        // The sizes are 0 because nothing has been walked yet; startCopies adds them up and
        // showFolderCopy puts them in the row.
        TransferJob summary{folderCopy->summaryID, name, kind, 0, 0, TransferState::running, {},
                            folderCopy->tally};
        summary.siteID = connectedSiteID();
        insertJob(summary);
    }
    return folderCopy;
}

void Store::planUpload(const std::shared_ptr<FolderCopy>& folderCopy, const TreeListing& local)
{
    // Set before the early return below, since startCopies reports this number even when there is
    // nothing to copy.
    folderCopy->tally.skipped = local.skipped;
    QStringList targets;
    for (const QString& name : topNames(local))
        targets.append(RemoteItem::join(folderCopy->target, name));
    // The walk found nothing to upload, perhaps only entries it skipped. Going on with an empty
    // plan still brings the summary row to its end.
    if (targets.isEmpty()) {
        startCopies(folderCopy, {});
        return;
    }
    const auto failed = [this, folderCopy](const QString& error) { failFolderCopy(folderCopy, error); };
    // What is already there decides the conflicts.
    onFinished(
        m_session.walkTree(targets), this,
        [this, folderCopy, local, failed](const TreeListing& remote) {
            // Files, folders and other taken names all count, so a local file whose name is a
            // folder on the server is a conflict too.
            QSet<QString> there(remote.taken.cbegin(), remote.taken.cend());
            there.unite(QSet<QString>(remote.folders.cbegin(), remote.folders.cend()));
            for (const TreeFile& file : remote.files)
                there.insert(file.relative);
            // Holds there by reference, which is fine only because resolveConflicts is done with
            // it before this callback returns. One test serves both questions, as the walk has
            // listed the names in use.
            const auto inUse = [&there](const QString& relative) { return there.contains(relative); };
            const QList<PlannedCopy> copies = resolveConflicts(local.files, inUse, inUse, m_dialogs);
            if (local.folders.isEmpty()) {
                startCopies(folderCopy, copies);
                return;
            }
            QStringList folders;
            folders.reserve(local.folders.size());
            // All walked folders are made, also those that are empty or whose files were all
            // skipped in the conflicts.
            for (const QString& folder : local.folders)
                folders.append(RemoteItem::join(folderCopy->target, folder));
            onFinished(
                m_session.makeFolders(folders), this,
                [this, folderCopy, copies] {
                    // The new folders are listed now, as they may hold no file whose end would
                    // bring a relisting.
                    relistAfterUpload();
                    startCopies(folderCopy, copies);
                },
                failed);
        },
        failed);
}

// Settles conflicts against existing, the names found when the local folder was prepared, and
// starts what is left.
void Store::planDownload(const std::shared_ptr<FolderCopy>& folderCopy, const TreeListing& remote,
                         const QStringList& existing)
{
    folderCopy->tally.skipped = remote.skipped;
    const QSet<QString> there(existing.cbegin(), existing.cend());
    const QDir target(folderCopy->target);
    const QList<PlannedCopy> copies = resolveConflicts(
        remote.files, [&there](const QString& relative) { return there.contains(relative); },
        [&](const QString& relative) {
            // Only new names are looked up, one by one.
            const QFileInfo info(target.filePath(relative));
            // A candidate such as "a (1).txt" need not be among the names looked for earlier, so
            // the disk is asked as well. exists() follows links and is false for a dangling one,
            // hence the test for a link.
            return there.contains(relative) || info.exists() || info.isSymLink();
        },
        m_dialogs);
    if (!remote.folders.isEmpty())
        relistLocalAfterDownload();
    startCopies(folderCopy, copies);
}

// Fixes the totals, then queues the files. The totals have to be complete before the first file
// ends, or the row could be taken for finished too early.
void Store::startCopies(const std::shared_ptr<FolderCopy>& folderCopy, const QList<PlannedCopy>& copies)
{
    // A folder copy without a row of its own says what it left out.
    if (copies.isEmpty() && folderCopy->summaryID.isEmpty() && folderCopy->tally.skipped > 0)
        flash(QStringLiteral("跳过 %1 个链接或特殊文件").arg(folderCopy->tally.skipped));
    folderCopy->tally.planned = true;
    // Counts planned copies only: of three files with one skipped in a conflict, all is 2, and the
    // second one to end completes the row.
    folderCopy->tally.all = int(copies.size());
    for (const PlannedCopy& copy : copies)
        folderCopy->bytes += copy.size;
    // For an empty plan no copyFinished follows, so this call is what ends the row: 0 finished of
    // 0 is not less, and the state becomes done.
    showFolderCopy(*folderCopy);
    // The list shows the copy's files in walking order above its summary
    // row: the last file is added first. Ten thousand files join the list
    // a slice at a time, as any jobs chosen together start.
    for (auto copy = copies.crbegin(); copy != copies.crend(); ++copy)
        m_starts.add([this, folderCopy, copy = *copy] { startCopy(folderCopy, copy); });
}

void Store::startCopy(const std::shared_ptr<FolderCopy>& folderCopy, const PlannedCopy& copy)
{
    // The planned size is handed on to copyFinished, so that doneBytes grows by the same numbers
    // that bytes was summed from.
    const qint64 size = copy.size;
    const QString destination = folderCopy->kind == TransferKind::upload
                                    ? RemoteItem::join(folderCopy->target, copy.relative)
                                    : QDir(folderCopy->target).filePath(copy.relative);
    startOrder({folderCopy->kind, copy.relative, copy.source, destination, size},
               [this, folderCopy, size](bool failed) { copyFinished(folderCopy, size, failed); });
}

void Store::copyFinished(const std::shared_ptr<FolderCopy>& folderCopy, qint64 size, bool failed)
{
    // Failed files count as finished too; otherwise one failure would leave the row running for
    // good. With three files and one failure the tally ends at finished 3, failed 1, and the row
    // shows failed.
    ++folderCopy->tally.finished;
    if (failed)
        ++folderCopy->tally.failed;
    else
        folderCopy->doneBytes += size;
    showFolderCopy(*folderCopy);
    relistAfter(folderCopy->kind)(failed);
}

// Ends a copy whose walk, preparation or folder making failed. The error goes to the summary row,
// or is flashed when there is none.
void Store::failFolderCopy(const std::shared_ptr<FolderCopy>& folderCopy, const QString& error)
{
    if (folderCopy->summaryID.isEmpty()) {
        flash(error);
        return;
    }
    updateJob(folderCopy->summaryID, [&error](TransferJob& job) {
        job.state = TransferState::failed;
        job.error = error;
    });
}

void Store::showFolderCopy(const FolderCopy& folderCopy)
{
    if (folderCopy.summaryID.isEmpty())
        return;
    const FileTally& tally = folderCopy.tally;
    updateJob(folderCopy.summaryID, [&](TransferJob& job) {
        job.files = tally;
        job.doneBytes = folderCopy.doneBytes;
        job.totalBytes = folderCopy.bytes;
        // Tested before the failures: a copy with a failed file stays running until its last file
        // has ended.
        if (tally.finished < tally.all) {
            job.state = TransferState::running;
        } else if (tally.failed > 0) {
            job.state = TransferState::failed;
        } else {
            // Like a single download, a finished copy of nothing fills its bar.
            job.state = TransferState::done;
            job.totalBytes = qMax<qint64>(folderCopy.bytes, 1);
            job.doneBytes = folderCopy.bytes;
        }
    });
}
