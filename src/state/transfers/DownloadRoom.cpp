#include "state/transfers/DownloadRoom.h"

#include "model/RemoteItem.h"
#include "state/Clock.h"

#include <QFile>
#include <QSet>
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
    m_running.remove(id); // an attempt before this one held its room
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
    m_running.insert(id, verdict.device);
    start();
    return false;
}

void DownloadRoom::release(const QString& id)
{
    if (m_running.remove(id) > 0)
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
    // What the downloads running there will still write; those that have ended hold nothing.
    qint64 held = 0;
    for (auto it = m_running.begin(); it != m_running.end();) {
        const std::optional<qint64> still = m_stillToWrite(it.key());
        if (!still) {
            it = m_running.erase(it);
            continue;
        }
        if (*it == verdict.device)
            held += std::max<qint64>(*still, 0);
        ++it;
    }
    if (bytes > free - held)
        verdict.kind = Verdict::Kind::wait;
    return verdict;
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
            m_running.insert(taken.id, verdict.device);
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
