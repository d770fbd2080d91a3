#pragma once

#include "state/saved/QueueFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

// When the saved queue is written. A change is written within a second,
// however fast the list changes. A copy that finishes is shown done only
// once a write that leaves it out is in the file, so that a crash never
// brings it back to run again: copies finishing together share one write,
// made at the next turn of the event loop, yet never sooner after the last
// one began than nine times what encoding that one took, so that encoding
// the whole queue stays within a tenth of the main thread however many
// copies finish. One write is under way at a time. Main thread only.
class QueueSaving final : public QObject {
public:
    // encode gives the queue as it is now, leaving out the copies that have
    // finished, shown done or not.
    QueueSaving(QString path, std::function<QByteArray()> encode);
    // Waits for the last write.
    ~QueueSaving() override;

    QueueFile& file() { return m_file; }
    // The list changed: written within a second.
    void changed();
    // A copy finished: shown runs once a write made from now on is in the file.
    void finished(std::function<void()> shown);
    // Written as soon as the rules above allow.
    void soon();
    // Written now, as the queue's owner ends: nothing waiting is shown.
    void last();

private:
    void schedule();
    void write();
    void written(const std::vector<std::function<void()>>& shown);

    QueueFile m_file;
    std::function<QByteArray()> m_encode;
    QTimer m_next;           // the next write, when one is due
    QElapsedTimer m_clock;   // monotonic
    qint64 m_lastBegan = -1; // when the last write began (ms on m_clock); -1: none yet
    qint64 m_gap = 0;        // how long after it the next may begin (ms)
    qint64 m_changeDue = -1; // when a change must be written by (ms on m_clock); -1: none
    bool m_soon = false;     // a write is wanted as soon as allowed
    bool m_writing = false;  // a write is on the writer's thread
    std::vector<std::function<void()>> m_waiting; // rows to show after the next write
};
