// The queue that outlives the window: unfinished copies are written down
// as the transfer list changes and come back paused at the next start;
// nothing runs again until the user says so.
#include "state/Store.h"

#include "state/saved/SavedQueue.h"

std::optional<QList<SavedCopy>> Store::readSavedQueue()
{
    QueueFile& file = m_queueSaving.file();
    const bool tooLarge = file.size() > SavedQueue::largestFile;
    std::optional<QList<SavedCopy>> saved = tooLarge ? std::nullopt : SavedQueue::decode(file.read());
    if (saved)
        return saved;
    // Kept as it was, never written over, and said once.
    const QString aside = file.keepAside();
    const QString why = tooLarge ? QStringLiteral("未完成的传输列表超过 %1 MiB，没有载入")
                                       .arg(SavedQueue::largestFile / (qint64(1024) * 1024))
                                 : QStringLiteral("未完成的传输列表无法读取");
    const QString text = aside.isEmpty() ? why : why + QStringLiteral("，已另存为 ") + aside;
    m_log.add(text);
    flash(text);
    return saved;
}

void Store::setUpSavedQueue()
{
    for (const SavedCopy& copy : readSavedQueue().value_or(QList<SavedCopy>())) {
        if (copy.cancelled) {
            m_control.strays.append(copy.order);
            continue;
        }
        TransferJob job{copy.id, copy.order.name, copy.order.kind, copy.order.resume->get().bytes,
                        copy.order.size};
        job.wait = TransferWait::user;
        job.siteID = copy.order.siteID;
        m_control.orders.insert(copy.id, copy.order);
        insertJob(job);
    }
    QObject::connect(this, &Store::transfersChanged, &m_queueSaving, &QueueSaving::changed);
}

QByteArray Store::encodedQueue() const
{
    QList<SavedCopy> unfinished;
    // From the bottom up: the next start inserts them in the same order.
    for (auto job = m_transfers.crbegin(); job != m_transfers.crend(); ++job) {
        const auto order = m_control.orders.constFind(job->id);
        if (order == m_control.orders.cend() || job->state != TransferState::running ||
            m_control.finishing.contains(job->id))
            continue;
        unfinished.append(SavedCopy{job->id, *order});
    }
    for (const TransferControl::Order& stray : std::as_const(m_control.strays))
        unfinished.append(SavedCopy{QString(), stray, true});
    return SavedQueue::encode(unfinished);
}
