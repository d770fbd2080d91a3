#include "state/transfers/DownloadRoom.h"

#include "model/RemoteItem.h"
#include "state/Clock.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// How often the waiting ones are looked at again for room freed by others.
constexpr qint64 lookEveryMs = 5000;

} // namespace

void DownloadRoom::setUp(Clock& clock, QObject* context, StillToWrite stillToWrite)
{
    m_clock = &clock;
    m_context = context;
    m_stillToWrite = std::move(stillToWrite);
}

bool DownloadRoom::admit(const QString& id, const QString& folder, qint64 bytes, const Start& start,
                         const Refuse& refuse)
{
    drop(id); // an attempt before this one held its room
    const Verdict verdict = judge(folder, bytes);
    if (verdict.kind == Verdict::Kind::refuse) {
        refuse(verdict.why);
        return false;
    }
    // Behind others waiting on the same file system: its turn comes after theirs.
    const bool queued = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                    [&](const Waiting& waiting) { return waiting.device == verdict.device; });
    if (verdict.kind == Verdict::Kind::wait || queued) {
        m_waiting.push_back(Waiting{id, folder, verdict.device, bytes, start, refuse});
        lookLater();
        return true;
    }
    hold(id, verdict.device, bytes);
    start();
    return false;
}

void DownloadRoom::release(const QString& id)
{
    if (!m_running.contains(id))
        return;
    drop(id);
    look();
}

bool DownloadRoom::withdraw(const QString& id, const QString& why)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [&](const Waiting& waiting) { return waiting.id == id; });
    if (found == m_waiting.end())
        return false;
    const Refuse refuse = std::move(found->refuse);
    m_waiting.erase(found);
    refuse(why);
    // Those behind it on its file system may go now.
    look();
    return true;
}

DownloadRoom::Verdict DownloadRoom::judge(const QString& folder, qint64 bytes)
{
    Verdict verdict;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    struct statvfs disk {};
    // A folder that cannot be asked, or a disk that takes no writes at all,
    // is left to the copy, which says why it fails.
    if (::stat(path.constData(), &info) != 0 || ::statvfs(path.constData(), &disk) != 0 ||
        (disk.f_flag & ST_RDONLY) != 0)
        return verdict;
    verdict.device = info.st_dev;
    const auto free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (bytes <= 0)
        return verdict;
    if (bytes > free) {
        verdict.kind = Verdict::Kind::refuse;
        verdict.why = QStringLiteral("本地磁盘空间不足：需要 %1，只有 %2 可用")
                          .arg(RemoteItem::sizeString(bytes), RemoteItem::sizeString(free));
        return verdict;
    }
    // Room beside all that the downloads running there held when they
    // started; else beside what they have still to write.
    if (bytes > free - m_held.value(verdict.device) && bytes > free - stillToWrite(verdict.device))
        verdict.kind = Verdict::Kind::wait;
    return verdict;
}

qint64 DownloadRoom::stillToWrite(dev_t device)
{
    qint64 still = 0;
    QStringList ended;
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        if (it->device != device)
            continue;
        // One that has ended holds nothing.
        if (const std::optional<qint64> left = m_stillToWrite(it.key()))
            still += std::clamp<qint64>(*left, 0, it->bytes);
        else
            ended << it.key();
    }
    for (const QString& id : std::as_const(ended))
        drop(id);
    return still;
}

void DownloadRoom::hold(const QString& id, dev_t device, qint64 bytes)
{
    m_running.insert(id, Hold{device, std::max<qint64>(bytes, 0)});
    m_held[device] += std::max<qint64>(bytes, 0);
}

void DownloadRoom::drop(const QString& id)
{
    const auto found = m_running.constFind(id);
    if (found == m_running.cend())
        return;
    m_held[found->device] -= found->bytes;
    m_running.erase(found);
}

void DownloadRoom::look()
{
    // In order: one that must wait holds back those after it on its file system.
    QSet<dev_t> blocked;
    for (std::size_t at = 0; at < m_waiting.size();) {
        if (blocked.contains(m_waiting[at].device)) {
            ++at;
            continue;
        }
        const Verdict verdict = judge(m_waiting[at].folder, m_waiting[at].bytes);
        if (verdict.kind == Verdict::Kind::wait) {
            blocked.insert(m_waiting[at].device);
            ++at;
            continue;
        }
        Waiting taken = std::move(m_waiting[at]);
        m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(at));
        if (verdict.kind == Verdict::Kind::refuse) {
            taken.refuse(verdict.why);
        } else {
            hold(taken.id, verdict.device, taken.bytes);
            taken.start();
        }
    }
    lookLater();
}

void DownloadRoom::lookLater()
{
    if (m_waiting.empty() || m_lookDue)
        return;
    m_lookDue = true;
    m_clock->after(lookEveryMs, m_context, [this] {
        m_lookDue = false;
        look();
    });
}
