// Transfer queue: every requested file becomes a job that starts at once (a
// download once its disk has room for it, see DownloadRoom) and ends done or
// failed; live progress moves to the main thread as it arrives.
#include "state/Store.h"

#include "model/APIFailure.h"
#include "model/RemoteName.h"
#include "model/TransferText.h"
#include "remote/TransferCancel.h"
#include "state/Continuation.h"
#include "state/StoreGate.h"

#include <QFileInfo>
#include <QUuid>

namespace {

TransferJob newJob(const QString& name, TransferKind kind, qint64 size)
{
    return TransferJob{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name, kind, 0, size};
}

// "上传 a.txt → /srv/a.txt", for the log.
QString copyWords(const TransferControl::Order& order)
{
    if (order.kind == TransferKind::upload)
        return QStringLiteral("上传 ") + order.source + QStringLiteral(" → ") +
               remoteName::display(order.destination);
    return QStringLiteral("下载 ") + remoteName::display(order.source) + QStringLiteral(" → ") +
           order.destination;
}

template <typename Entry>
QList<Entry> selectedFiles(const QList<Entry>& items, const QSet<QString>& selection)
{
    QList<Entry> files;
    for (const Entry& item : items) {
        if (!item.isDir && selection.contains(item.id()))
            files.append(item);
    }
    return files;
}

} // namespace

void Store::uploadSelected()
{
    const QList<LocalItem> files = selectedFiles(m_localItems, m_localSelection);
    if (files.isEmpty()) {
        flash(QStringLiteral("先在本地选文件"));
        return;
    }
    for (const LocalItem& file : files)
        enqueueUpload(file);
}

void Store::downloadSelected()
{
    const QList<RemoteItem> files = selectedFiles(m_remoteItems, m_remoteSelection);
    if (files.isEmpty()) {
        flash(QStringLiteral("先在远程选文件"));
        return;
    }
    for (const RemoteItem& file : files)
        enqueueDownload(file);
}

void Store::enqueueUpload(const LocalItem& item)
{
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    // The destination is fixed now: a later change of folder does not move it.
    startOrder(
        {TransferKind::upload, item.name, item.path, RemoteItem::join(m_session.pwd(), item.name), item.size},
        relistAfter(TransferKind::upload));
}

void Store::enqueueDownload(const RemoteItem& item)
{
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    // The destination is fixed now: a later change of folder does not move it.
    QString folder = m_localURL.toLocalFile();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    startOrder(
        {TransferKind::download, item.displayName(), item.path, folder + item.displayName(), item.size},
        relistAfter(TransferKind::download));
}

QFuture<bool> Store::copy(const TransferControl::Order& order, CopyControl control)
{
    if (order.kind == TransferKind::upload) {
        return m_session.uploadTo(order.source, order.destination, std::move(control))
            .then([](UploadResult result) { return result == UploadResult::overwrittenInPlace; });
    }
    const RemoteItem item{RemoteItem::nameOf(order.source), order.source, false, order.size, std::nullopt};
    return m_session.download(item, order.destination, std::move(control)).then([] { return false; });
}

void Store::startOrder(const TransferControl::Order& order, CopyEnd after, const QString& replaced)
{
    TransferJob job = newJob(order.name, order.kind, order.size);
    job.siteID = connectedSiteID();
    insertJob(job, replaced);
    TransferControl::Order own = order;
    own.siteID = connectedSiteID();
    runJob(job.id, own, std::move(after));
}

void Store::runJob(const QString& id, const TransferControl::Order& order, CopyEnd after)
{
    const CopyControl control = track(id, order);
    // A finished download's total counts at least one byte; an upload's is its size.
    const qint64 doneTotal = order.kind == TransferKind::download ? qMax<qint64>(order.size, 1) : order.size;
    const auto launch = [this, order, control, after, id, doneTotal, words = copyWords(order)] {
        m_log.add(words);
        const qint64 started = m_control.clock.elapsed();
        onFinished(
            copy(order, control), this,
            [this, id, order, doneTotal, after, words, started](bool inPlace) {
                const double seconds = double(qMax<qint64>(1, m_control.clock.elapsed() - started)) / 1000;
                m_control.room.release(id);
                // Shown done once the queue file leaves it out: a crash after that never runs it again.
                m_control.finishing.insert(id);
                m_queueSaving.finished([this, id, order, doneTotal, after, words, seconds, inPlace] {
                    m_control.finishing.remove(id);
                    updateJob(id, [size = order.size, doneTotal, inPlace,
                                   restarted = order.resume->get().restarted](TransferJob& job) {
                        job.end(TransferState::done, size, doneTotal);
                        // Overwritten in place is what the row must say first: no old file was kept.
                        job.finish = inPlace     ? TransferFinish::inPlace
                                     : restarted ? TransferFinish::restarted
                                                 : TransferFinish::plainly;
                    });
                    m_log.add(words + QStringLiteral("：完成（") + RemoteItem::sizeString(order.size) +
                              QStringLiteral("，") + TransferText::speed(double(order.size) / seconds) +
                              QStringLiteral("）"));
                    after(false);
                });
            },
            [this, id, order, after, words](const std::exception_ptr& error) {
                const QString why = describeFailure(error);
                if (waitsForLink(error)) {
                    m_log.add(words + QStringLiteral(" 中断，等待重新连接：") + why);
                    parkJob(id, after);
                    return;
                }
                const bool cancelled = failedWith<TransferCancelled>(error);
                if (cancelled)
                    dropPartial(order);
                endFailed(id, order, why, cancelled);
                after(true);
            });
    };
    // The job shows at once; its session call waits for its slice, a
    // download also for room on its disk.
    m_starts.add([this, id, order, launch, after = std::move(after)] {
        if (order.kind == TransferKind::upload) {
            launch();
            return;
        }
        const auto start = [this, id, launch] {
            const qsizetype row = jobRow(id);
            if (row >= 0 && m_transfers.at(row).wait == TransferWait::space)
                updateJob(id, [](TransferJob& job) { job.wait = TransferWait::none; });
            launch();
        };
        const auto refuse = [this, id, order, after](const QString& why) {
            endFailed(id, order, why, false);
            after(true);
        };
        const QString folder = QFileInfo(order.destination).absolutePath();
        if (m_control.room.admit(id, folder, order.size - order.resume->get().bytes, start, refuse))
            updateJob(id, [](TransferJob& job) { job.wait = TransferWait::space; });
    });
}

void Store::endFailed(const QString& id, const TransferControl::Order& order, const QString& why,
                      bool cancelled)
{
    m_control.room.release(id);
    // The row keeps what the partial file holds: a retry goes on from there.
    // A cancelled copy's partial file goes: its row keeps the bytes it had shown copied.
    updateJob(id, [cancelled, kept = order.resume->get().bytes, size = order.size, why](TransferJob& job) {
        job.end(TransferState::failed, cancelled ? job.doneBytes : kept, size, why);
    });
    m_log.add(copyWords(order) + QStringLiteral(" 失败：") + why);
}

Store::CopyEnd Store::relistAfter(TransferKind kind)
{
    if (kind == TransferKind::upload) {
        // The remote folder may have changed, failed or not.
        return [this](bool) { relistAfterUpload(); };
    }
    return [this](bool failed) {
        if (!failed)
            relistLocalAfterDownload();
    };
}

void Store::relistAfterUpload()
{
    // Shows the new file; a failure of this listing is not reported. Uploads
    // that finish while such a listing runs share one more listing after it,
    // so a thousand finished uploads do not cost a thousand listings.
    if (m_uploadListing != UploadListing::idle) {
        m_uploadListing = UploadListing::again;
        return;
    }
    m_uploadListing = UploadListing::running;
    const auto finished = [this] {
        const bool again = m_uploadListing == UploadListing::again;
        m_uploadListing = UploadListing::idle;
        if (again)
            relistAfterUpload();
    };
    reloadRemote(finished, [finished](const QString&) { finished(); });
}

void Store::relistLocalAfterDownload()
{
    // Shows the new file. Downloads that finish close together share a
    // listing, at most four a second, so thousands of small files do not
    // list a growing folder thousands of times.
    if (m_localRelist.isActive()) {
        m_localRelistAgain = true;
        return;
    }
    refreshLocal();
    m_localRelist.start();
}

void Store::insertJob(const TransferJob& job, const QString& replaced)
{
    // Jobs are only ever inserted at the front or in another's place, so a
    // job's place counted from the back never changes: that is what the
    // index keeps.
    const qsizetype row = jobRow(replaced);
    if (row >= 0) {
        m_jobsFromBack.insert(job.id, m_jobsFromBack.take(replaced));
        m_control.orders.remove(replaced);
        m_control.cancels.remove(replaced);
        m_control.rates.remove(replaced);
        m_transfers[row] = job;
        jobChanged(row);
        m_control.summaryDue.start(); // one more job under way
        return;
    }
    m_jobsFromBack.insert(job.id, m_transfers.size());
    m_transfers.prepend(job);
    Q_EMIT transfersChanged();
    Q_EMIT transferAdded();
}

qsizetype Store::jobRow(const QString& id) const
{
    const auto found = m_jobsFromBack.constFind(id);
    return found == m_jobsFromBack.cend() ? -1 : m_transfers.size() - 1 - *found;
}

void Store::updateJob(const QString& id, const std::function<void(TransferJob&)>& change)
{
    const qsizetype row = jobRow(id);
    if (row < 0)
        return;
    change(m_transfers[row]);
    jobChanged(row);
}

void Store::jobChanged(qsizetype row)
{
    Q_EMIT transfersChanged();
    Q_EMIT transferChanged(int(row));
}

void Store::showProgress(const QString& id, qint64 done, qint64 total)
{
    const qsizetype row = jobRow(id);
    if (row < 0)
        return;
    TransferJob& j = m_transfers[row];
    if (j.state != TransferState::running || (j.doneBytes == done && j.totalBytes == total))
        return;
    j.doneBytes = done;
    j.totalBytes = total;
    noteProgress(id, done);
    jobChanged(row);
}

TransferProgress Store::progressFor(const QString& id)
{
    return m_gate->progress(
        [id](Store& store, qint64 done, qint64 total) { store.showProgress(id, done, total); });
}
