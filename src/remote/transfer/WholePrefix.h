#pragma once

#include <QtGlobal>
#include <map>

// How far a file is whole from its start while its pieces land out of
// order: what an interrupted copy can go on from without a hole.
class WholePrefix {
public:
    explicit WholePrefix(qint64 start = 0) : m_whole(start) {}

    // The bytes [offset, offset + length) have landed.
    void add(qint64 offset, qint64 length);
    // Every byte before this has landed.
    qint64 bytes() const { return m_whole; }

private:
    qint64 m_whole;
    std::map<qint64, qint64> m_beyond; // landed pieces past a gap: offset -> end
};
