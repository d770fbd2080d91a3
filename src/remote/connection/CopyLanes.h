#pragma once

#include "remote/connection/SftpChannels.h"

#include <array>
#include <vector>

// The lanes copies use: the first channel and those after the command lane
// that the server granted. A copy takes the one with the fewest copies and
// leaves it when done (see CopyLane). Used only on the connection's I/O
// thread.
class CopyLanes final {
public:
    explicit CopyLanes(const SftpChannels& channels) : m_channels(channels) {}
    CopyLanes(const CopyLanes&) = delete;
    CopyLanes& operator=(const CopyLanes&) = delete;

    int take();
    void leave(int lane) { --m_copies[size_t(lane)]; }
    // The open copy lanes other than lane.
    std::vector<int> others(int lane) const;

private:
    const SftpChannels& m_channels;
    // Copies running on each channel.
    std::array<int, SftpChannels::count> m_copies{};
};
