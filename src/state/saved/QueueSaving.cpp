#include "state/saved/QueueSaving.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 changeMilliseconds = 1000;
// The gap after a write, as a multiple of what its encoding took: encoding
// then takes at most a tenth of the main thread.
constexpr qint64 gapPerEncoding = 9;

} // namespace

QueueSaving::QueueSaving(QString path, std::function<QByteArray()> encode)
    : m_file(std::move(path)), m_encode(std::move(encode))
{
    m_clock.start();
    m_next.setSingleShot(true);
    QObject::connect(&m_next, &QTimer::timeout, this, &QueueSaving::write);
}

QueueSaving::~QueueSaving()
{
    // The last write's answer is posted to this object while it is whole;
    // it is dropped with it.
    m_file.waitForWrites();
}

void QueueSaving::changed()
{
    if (m_changeDue < 0) {
        m_changeDue = m_clock.elapsed() + changeMilliseconds;
        schedule();
    }
}

void QueueSaving::finished(std::function<void()> shown)
{
    m_waiting.push_back(std::move(shown));
    soon();
}

void QueueSaving::soon()
{
    m_soon = true;
    schedule();
}

void QueueSaving::last()
{
    m_next.stop();
    m_file.write(m_encode());
}

void QueueSaving::schedule()
{
    // A write under way schedules the next once it is in the file.
    if (m_writing || (!m_soon && m_changeDue < 0))
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 wanted = m_soon ? now : m_changeDue;
    const qint64 allowed = m_lastBegan < 0 ? now : m_lastBegan + m_gap;
    const qint64 wait = std::max<qint64>(0, std::max(wanted, allowed) - now);
    if (!m_next.isActive() || m_next.remainingTime() > wait)
        m_next.start(int(wait));
}

void QueueSaving::write()
{
    m_next.stop();
    m_soon = false;
    m_changeDue = -1;
    m_lastBegan = m_clock.elapsed();
    const std::vector<std::function<void()>> shown = std::exchange(m_waiting, {});
    QElapsedTimer encoding;
    encoding.start();
    const QByteArray bytes = m_encode();
    m_gap = encoding.nsecsElapsed() * gapPerEncoding / 1'000'000;
    m_writing = true;
    // Answered on the main thread; this object outlives every write (see the destructor).
    m_file.write(bytes, [this, shown] {
        QMetaObject::invokeMethod(
            this, [this, shown] { written(shown); }, Qt::QueuedConnection);
    });
}

void QueueSaving::written(const std::vector<std::function<void()>>& shown)
{
    m_writing = false;
    for (const std::function<void()>& show : shown)
        show();
    schedule();
}
