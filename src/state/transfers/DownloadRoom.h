#pragma once

#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <sys/types.h>

class Clock;
class QObject;

// Downloads started only as the local disk has room for them: while a
// download runs, the bytes it has still to write are held against the free
// space of its destination's file system, so that the downloads there never
// need more than is free. The others wait their turn, in the order they
// came, and start as room frees up: when another download ends, and on a
// slow timer for room that other programs free. A file larger than all the
// free space is refused at once. Main thread only.
class DownloadRoom final {
public:
    using Start = std::function<void()>;
    using Refuse = std::function<void(const QString& why)>;
    // The bytes the download id has still to write; nullopt once it has ended.
    using StillToWrite = std::function<std::optional<qint64>(const QString& id)>;

    // Before the first admit: the timer's clock and context, and how far the running downloads are.
    void setUp(Clock& clock, QObject* context, StillToWrite stillToWrite);

    // The download id, of bytes still to write into folder: started at once where there is room,
    // refused at once where the file can never fit, else held until it can. True when it waits.
    bool admit(const QString& id, const QString& folder, qint64 bytes, const Start& start,
               const Refuse& refuse);
    // The download id ended: the room it held frees up for those waiting.
    void release(const QString& id);
    // A waiting download given up: refused with why, never started. False when id does not wait.
    bool withdraw(const QString& id, const QString& why);

private:
    struct Waiting {
        QString id;
        QString folder;
        dev_t device = 0; // its file system
        qint64 bytes = 0;
        Start start;
        Refuse refuse;
    };
    struct Hold {
        dev_t device = 0; // its file system
        qint64 bytes = 0; // what it had still to write when it started
    };
    struct Verdict {
        enum class Kind { start, wait, refuse } kind = Kind::start;
        dev_t device = 0;
        QString why; // refused: the message
    };
    // Whether bytes fit into folder's file system now, beside the downloads running there.
    Verdict judge(const QString& folder, qint64 bytes);
    // What the downloads running on device have still to write, by their progress.
    qint64 stillToWrite(dev_t device);
    void hold(const QString& id, dev_t device, qint64 bytes);
    void drop(const QString& id);
    // Starts or refuses the waiting downloads whose turn has come.
    void look();
    void lookLater();

    Clock* m_clock = nullptr;
    QObject* m_context = nullptr;
    StillToWrite m_stillToWrite;
    QHash<QString, Hold> m_running; // downloads holding room, by id
    QHash<dev_t, qint64> m_held;    // their holds' bytes summed, by file system
    std::deque<Waiting> m_waiting;  // in the order they came
    bool m_lookDue = false;         // the slow timer is set
};
