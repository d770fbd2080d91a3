// Stopping, repeating, continuing and clearing transfer jobs, and their
// speeds: each running job's speed over the last seconds and the queue's line.
#include "state/Store.h"

#include "model/APIFailure.h"
#include "model/TransferText.h"
#include "remote/CopyFailure.h"
#include "remote/TransferCancel.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/transfers/SpeedLimitSettings.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int tickMilliseconds = 1000;

} // namespace

void Store::setUpTransferControl()
{
    m_control.clock.start();
    m_control.globalLimits = readSpeedLimitSettings();
    // A site's own limits may have changed while copies to it run.
    QObject::connect(this, &Store::sitesChanged, this, [this] {
        m_session.setSpeedLimits(speedLimits());
        m_control.summaryDue.start();
    });
    m_control.tick.setInterval(tickMilliseconds);
    QObject::connect(&m_control.tick, &QTimer::timeout, this, &Store::refreshRates);
    // Many jobs start or end at once: the queue's line is counted once after them.
    m_control.summaryDue.setSingleShot(true);
    m_control.summaryDue.setInterval(0);
    QObject::connect(&m_control.summaryDue, &QTimer::timeout, this, &Store::refreshSummary);
    QObject::connect(this, &Store::transferAdded, &m_control.summaryDue, qOverload<>(&QTimer::start));
    QObject::connect(this, &Store::transferChanged, this, [this](int row) {
        if (!isUnderWay(m_transfers.at(row).phase()))
            m_control.summaryDue.start();
    });
    // What a download under way has still to write: its size less what its
    // partial file or its progress holds.
    m_control.room.setUp(m_clock, this, [this](const QString& id) -> std::optional<qint64> {
        const qsizetype row = jobRow(id);
        const auto order = m_control.orders.constFind(id);
        if (row < 0 || order == m_control.orders.cend() || !isUnderWay(m_transfers.at(row).phase()))
            return std::nullopt;
        return order->size - std::max(m_transfers.at(row).doneBytes, order->resume->get().bytes);
    });
}

CopyControl Store::track(const QString& id, const TransferControl::Order& order)
{
    m_control.orders.insert(id, order);
    CopyControl control(progressFor(id), order.resume);
    m_control.cancels.insert(id, control.cancel);
    return control;
}

bool Store::canCancel(const QString& id) const
{
    const qsizetype row = jobRow(id);
    if (row < 0)
        return false;
    // A paused copy, or a failed one that kept a partial file, can be given
    // up too, which removes that file.
    switch (m_transfers.at(row).phase()) {
    case TransferPhase::copying:
    case TransferPhase::waitingForLink:
    case TransferPhase::waitingForSpace:
        return m_control.cancels.contains(id);
    case TransferPhase::paused:
        return m_control.orders.contains(id);
    case TransferPhase::failed:
        return m_control.orders.contains(id) && !m_control.orders.value(id).resume->get().temporary.isEmpty();
    case TransferPhase::done:
    case TransferPhase::doneInPlace:
    case TransferPhase::doneRestarted:
        break;
    }
    return false;
}

bool Store::canRetry(const QString& id) const
{
    const qsizetype row = jobRow(id);
    return row >= 0 && m_transfers.at(row).phase() == TransferPhase::failed && m_control.orders.contains(id);
}

bool Store::canContinue(const QString& id) const
{
    const qsizetype row = jobRow(id);
    return row >= 0 && m_transfers.at(row).phase() == TransferPhase::paused && m_control.orders.contains(id);
}

void Store::cancelTransfer(const QString& id)
{
    if (!canCancel(id))
        return;
    // A download waiting for room never began: it ends here, its partial file removed.
    if (m_control.room.withdraw(id, TransferCancelled().message())) {
        dropPartial(m_control.orders.value(id));
        return;
    }
    const auto waiting = m_control.waiting.constFind(id);
    const TransferPhase phase = m_transfers.at(jobRow(id)).phase();
    if (waiting != m_control.waiting.cend() || phase == TransferPhase::failed ||
        phase == TransferPhase::paused) {
        // Nothing runs: the copy ends here, its partial file removed.
        const CopyEnd after = waiting != m_control.waiting.cend() ? *waiting : CopyEnd();
        m_control.waiting.remove(id);
        dropPartial(m_control.orders.value(id));
        updateJob(id, [cancelled = TransferCancelled().message()](TransferJob& job) {
            job.end(TransferState::failed, job.doneBytes, job.totalBytes, cancelled);
        });
        if (after)
            after(true);
        return;
    }
    // The row says "已取消" once the copy has stopped and cleaned up.
    m_control.cancels.value(id)->cancel();
}

void Store::retryTransfer(const QString& id)
{
    if (!canRetry(id))
        return;
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    // The new job takes the failed one's row, and goes on from its partial
    // file, which is now its own.
    const TransferControl::Order order = m_control.orders.value(id);
    startOrder(order, relistAfter(order.kind), id);
}

void Store::continueTransfer(const QString& id)
{
    if (!canContinue(id))
        return;
    const TransferControl::Order order = m_control.orders.value(id);
    // Not connected, or to another site: the toast names the site to connect to.
    if (!connected() || order.siteID != connectedSiteID()) {
        const auto site = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                       [&order](const Site& s) { return s.id == order.siteID; });
        flash(site == m_sites.cend() ? QStringLiteral("这个传输所属的站点已不存在")
                                     : QStringLiteral("先连接到 ") + site->displayName());
        return;
    }
    updateJob(id, [](TransferJob& job) { job.wait = TransferWait::none; });
    runJob(id, order, relistAfter(order.kind));
}

bool Store::waitsForLink(const std::exception_ptr& error) const
{
    return m_link.phase == LinkState::Phase::reconnecting && remote::interruptedByLink(error);
}

void Store::parkJob(const QString& id, const CopyEnd& after)
{
    m_control.waiting.insert(id, after);
    m_control.rates.remove(id);
    updateJob(id, [](TransferJob& job) {
        job.wait = TransferWait::link;
        job.speed.reset();
    });
}

void Store::resumeWaiting()
{
    const QHash<QString, CopyEnd> waiting = std::exchange(m_control.waiting, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        updateJob(it.key(), [](TransferJob& job) { job.wait = TransferWait::none; });
        runJob(it.key(), m_control.orders.value(it.key()), *it);
    }
}

void Store::failWaiting(const QString& why)
{
    const QHash<QString, CopyEnd> waiting = std::exchange(m_control.waiting, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const TransferControl::Order order = m_control.orders.value(it.key());
        // The partial file stays: a retry goes on from it.
        updateJob(it.key(), [why, done = order.resume->get().bytes](TransferJob& job) {
            job.end(TransferState::failed, done, job.totalBytes, why);
        });
        (*it)(true);
    }
}

void Store::dropPartial(const TransferControl::Order& order)
{
    if (order.resume->get().temporary.isEmpty())
        return;
    // An upload's hidden file is removed on its own server only: the one
    // connected now, or the next connection to it.
    const bool onItsServer = m_session.isConnected() && order.siteID == connectedSiteID();
    if (order.kind == TransferKind::upload && !onItsServer) {
        TransferControl::Order stray = order;
        stray.resume = std::make_shared<ResumeRecord>();
        stray.resume->set(order.resume->take());
        m_control.strays.append(stray);
        return;
    }
    const ResumePoint kept = order.resume->take();
    // Best effort: a partial file that cannot be removed now is harmless.
    const QFuture<void> dropped = order.kind == TransferKind::download ? m_session.dropDownloadPartial(kept)
                                                                       : m_session.dropUploadPartial(kept);
    onFinished(
        dropped, this, [] {},
        [this](const QString& error) { m_log.add(QStringLiteral("删除临时文件失败：") + error); });
}

void Store::dropStrays()
{
    if (m_control.strays.isEmpty())
        return;
    const QList<TransferControl::Order> strays = std::exchange(m_control.strays, {});
    for (const TransferControl::Order& stray : strays)
        dropPartial(stray);
    m_queueSaving.soon();
}

void Store::clearCompleted()
{
    // From the bottom up, so that every row named is still where it was.
    bool removed = false;
    for (qsizetype row = m_transfers.size() - 1; row >= 0; --row) {
        if (m_transfers.at(row).state != TransferState::done)
            continue;
        const QString id = m_transfers.at(row).id;
        m_control.orders.remove(id);
        m_control.cancels.remove(id);
        m_control.rates.remove(id);
        m_jobsFromBack.remove(id);
        m_transfers.removeAt(row);
        removed = true;
        Q_EMIT transferRemoved(int(row));
    }
    if (!removed)
        return;
    // Places counted from the back have moved for the jobs below a removed one.
    for (qsizetype row = 0; row < m_transfers.size(); ++row)
        m_jobsFromBack[m_transfers.at(row).id] = m_transfers.size() - 1 - row;
    Q_EMIT transfersChanged();
}

int Store::unfinishedTransfers() const
{
    return int(std::count_if(m_transfers.cbegin(), m_transfers.cend(),
                             [](const TransferJob& job) { return isUnderWay(job.phase()); }));
}

bool Store::confirmQuit()
{
    const int unfinished = unfinishedTransfers();
    const int unsaved = unsavedEdits();
    if (unfinished == 0 && unsaved == 0)
        return true;
    QStringList left;
    QStringList outcome; // what quitting does to each, as it does it
    if (unfinished > 0) {
        left << QStringLiteral("%1 个传输没有完成").arg(unfinished);
        outcome << QStringLiteral("没有完成的传输会暂停，下次启动后可以继续。");
    }
    if (unsaved > 0) {
        left << QStringLiteral("%1 个编辑过的文件没有上传").arg(unsaved);
        outcome << QStringLiteral("没有上传的修改会丢失。");
    }
    return m_dialogs.confirmQuit(QStringLiteral("还有 ") + left.join(QStringLiteral("、")) +
                                     QStringLiteral("，仍然退出？"),
                                 outcome.join(QString()));
}

void Store::noteProgress(const QString& id, qint64 done)
{
    m_control.rates[id].add(m_control.clock.elapsed(), done);
    if (!m_control.tick.isActive())
        m_control.tick.start();
}

void Store::refreshRates()
{
    const qint64 now = m_control.clock.elapsed();
    for (auto it = m_control.rates.cbegin(); it != m_control.rates.cend(); ++it) {
        const qsizetype row = jobRow(it.key());
        if (row < 0 || m_transfers.at(row).phase() != TransferPhase::copying)
            continue;
        TransferJob& job = m_transfers[row];
        const std::optional<double> speed = it->perSecond(now);
        if (speed != job.speed) {
            job.speed = speed;
            jobChanged(row);
        }
    }
    refreshSummary();
}

void Store::refreshSummary()
{
    // What ended jobs left behind goes first.
    const auto ended = [this](const QString& id) {
        const qsizetype row = jobRow(id);
        return row < 0 || !isUnderWay(m_transfers.at(row).phase());
    };
    m_control.cancels.removeIf([&](const auto& entry) { return ended(entry.key()); });
    m_control.rates.removeIf([&](const auto& entry) { return ended(entry.key()); });

    const int unfinished = unfinishedTransfers();
    QString summary;
    if (unfinished > 0) {
        summary = QStringLiteral("%1 个任务进行中").arg(unfinished);
        const qint64 now = m_control.clock.elapsed();
        std::optional<double> total;
        for (const TransferRate& rate : std::as_const(m_control.rates)) {
            if (const std::optional<double> speed = rate.perSecond(now))
                total = total.value_or(0) + *speed;
        }
        if (total)
            summary += QStringLiteral(" · ") + TransferText::speed(*total);
        if (const QString limit = TransferText::limits(speedLimits()); !limit.isEmpty())
            summary += QStringLiteral(" · ") + limit;
    } else {
        m_control.tick.stop();
    }
    if (summary != m_control.summary) {
        m_control.summary = summary;
        Q_EMIT transferSummaryChanged();
    }
}
