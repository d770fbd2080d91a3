/*
 * Spreads copies by running count: take picks an open lane and counts the copy there.
 */
#include "remote/connection/CopyLanes.h"

int CopyLanes::take()
{
    // Lane 0 is always open and wins ties: counts 1 and 1 give 0.
    int lane = 0;
    for (int other : others(0)) {
        if (m_copies[size_t(other)] < m_copies[size_t(lane)])
            lane = other;
    }
    ++m_copies[size_t(lane)];
    return lane;
}

std::vector<int> CopyLanes::others(int lane) const
{
    std::vector<int> lanes;
    for (int i = 0; i < SftpChannels::count; ++i) {
        if (i != lane && i != SftpChannels::commandLane && m_channels.isReady(i))
            lanes.push_back(i);
    }
    return lanes;
}
