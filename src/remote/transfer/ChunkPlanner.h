#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

// Decides which byte ranges a pipelined copy requests next, for reads from
// the server and for reads of a local file alike. Ranges below the expected
// size are requested up to the in-flight limit at once; past it, requests
// ramp up (1, 2, 4, ...) while data keeps coming, so an unknown or growing
// size costs no flood of useless requests. The first request past the
// size is a small probe: it mostly finds the end, and a small file's copy
// should not hold a full request's share of the bytes in flight for it. A
// short answer re-requests the missing tail (short reads may happen
// anywhere); an empty answer marks the end of the file.
class ChunkPlanner {
public:
    struct Chunk {
        qint64 offset = 0;
        quint32 length = 0;
        bool speculative = false; // requested past the size known so far
    };

    // The length of the first request past the known size.
    static constexpr quint32 probeSize = 8 * 1024;

    // Requests begin at start: the bytes before it are already whole.
    ChunkPlanner(qint64 expectedSize, quint32 chunkSize, int maxInFlight, qint64 start = 0);

    // The next range to request now, if any.
    std::optional<Chunk> next();
    // received bytes arrived for chunk, from its offset on; 0 means the end
    // of the file lies at the chunk's offset.
    void completed(const Chunk& chunk, quint32 received);
    // The request for chunk failed; no answer will come.
    void abandoned(const Chunk& chunk);

    // Every byte up to the end is accounted for and nothing is in flight.
    bool finished() const;
    // The end of the file, once an empty answer has been seen.
    std::optional<qint64> end() const { return m_end; }
    int inFlight() const { return m_inFlight; }
    // The first offset never requested.
    qint64 frontier() const { return m_next; }

private:
    void settle(const Chunk& chunk);

    const quint32 m_chunkSize;
    const int m_maxInFlight;
    qint64 m_known;    // bytes known to exist
    qint64 m_next = 0; // first offset never requested
    std::optional<qint64> m_end;
    std::deque<Chunk> m_retry; // tails of short answers
    int m_inFlight = 0;
    int m_speculative = 0;
    int m_ramp = 1;
};
