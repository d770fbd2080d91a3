// The queue that outlives the window: unfinished copies are written down
// as the transfer list changes and come back paused at the next start;
// nothing runs again until the user says so.
#include "state/Store.h"

#include "state/saved/SavedQueue.h"

namespace {

constexpr int queueSaveMilliseconds = 1000;

} // namespace

void Store::setUpSavedQueue()
{
    for (const SavedCopy& copy : SavedQueue::decode(m_queueFile.read())) {
        if (copy.cancelled) {
            m_control.strays.append(copy.order);
            continue;
        }
        TransferJob job{copy.id, copy.order.name, copy.order.kind, copy.order.resume->get().bytes,
                        copy.order.size};
        job.state = TransferState::failed;
        job.paused = true;
        m_control.orders.insert(copy.id, copy.order);
        insertJob(job);
    }
    // At most one write a second, however fast the list changes.
    m_queueSave.setSingleShot(true);
    m_queueSave.setInterval(queueSaveMilliseconds);
    QObject::connect(&m_queueSave, &QTimer::timeout, this, &Store::saveQueue);
    QObject::connect(this, &Store::transfersChanged, this, [this] {
        if (!m_queueSave.isActive())
            m_queueSave.start();
    });
}

void Store::saveQueue()
{
    m_queueSave.stop();
    QList<SavedCopy> unfinished;
    // From the bottom up: the next start inserts them in the same order.
    for (auto job = m_transfers.crbegin(); job != m_transfers.crend(); ++job) {
        const auto order = m_control.orders.constFind(job->id);
        if (order == m_control.orders.cend() || (job->state != TransferState::running && !job->paused))
            continue;
        unfinished.append(SavedCopy{job->id, *order});
    }
    for (const TransferControl::Order& stray : std::as_const(m_control.strays))
        unfinished.append(SavedCopy{QString(), stray, true});
    m_queueFile.write(SavedQueue::encode(unfinished));
}

void Store::continuePaused(const QString& id)
{
    const TransferControl::Order order = m_control.orders.value(id);
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    if (order.siteID != connectedSiteID()) {
        const auto site = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                       [&order](const Site& s) { return s.id == order.siteID; });
        flash(site == m_sites.cend() ? QStringLiteral("这个传输所属的站点已不存在")
                                     : QStringLiteral("先连接到 ") + site->displayName());
        return;
    }
    updateJob(id, [](TransferJob& job) {
        job.paused = false;
        job.state = TransferState::running;
        job.error.clear();
    });
    runJob(id, order, relistAfter(order.kind));
}
