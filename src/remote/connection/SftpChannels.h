#pragma once

#include "remote/connection/LinkMeter.h"
#include "remote/connection/SilenceWatch.h"
#include "remote/sftp/RequestIds.h"
#include "remote/sftp/RequestTable.h"
#include "remote/sftp/TransferLimits.h"
#include "remote/ssh/SshTransport.h"

#include <QtGlobal>
#include <array>
#include <exception>
#include <functional>
#include <memory>

// A connection's SFTP channels, each with its request table, one series of
// request ids for them all, and the limits the first one's server stated.
// Listings and folder commands use the second, the command lane, so that
// they never wait behind bulk data the server has queued on another; copies
// spread over the first and the ones after the lane, each with its own
// window (see CopyLanes). A server that refuses the command lane gets every
// request on the first channel (see urgently); one that refuses the later
// ones gets every copy there. A channel the server refused, or closed since,
// is not used again. Used only on the connection's I/O thread.
class SftpChannels final {
public:
    static constexpr int count = SshTransport::channelCount;
    static constexpr int commandLane = int(SshTransport::Channel::Lane);

    explicit SftpChannels(SshTransport& transport);
    SftpChannels(const SftpChannels&) = delete;
    SftpChannels& operator=(const SftpChannels&) = delete;

    // While connecting, blocking: opens the channels and exchanges versions
    // on them, every further channel's version request leaving before the
    // first one's handshake, so that theirs take no round trip of their own.
    // Bytes arriving on any channel afterwards tell silence. Throws where the
    // first channel fails, or the connection ends meanwhile.
    void open(SilenceWatch& silence);
    // The channels open, for the log.
    int openCount() const;

    quint32 nextId() { return m_ids.next(); }
    const TransferLimits& limits() const { return m_limits; }
    RequestTable& first() { return *m_tables[0]; }
    // The table of lane's channel; null if the channel was refused or lost
    // since. The first channel's is always there.
    RequestTable* tableOf(int lane) { return isReady(lane) ? m_tables[size_t(lane)].get() : nullptr; }
    bool isReady(int lane) const { return lane == 0 || m_ready[size_t(lane)]; }
    bool laneReady() const { return m_ready[commandLane]; }

    // Sends the requests queued on the channels after the first. One whose
    // channel the server closed has its waiting requests fail with lost().
    // Returns the failure of one whose server broke the protocol: the server
    // is not trusted on the others either, so the connection ends.
    std::exception_ptr flushFurther(const std::function<std::exception_ptr()>& lost);
    // The connection ended: every waiting request fails with why.
    void failAll(const std::exception_ptr& why);

    // Replies dispatched on all channels: tells the loop whether anything happened.
    quint64 dispatched() const;
    // Bytes the server takes on all channels now.
    quint64 windows() const;
    bool anyPending() const;
    bool anyFailed() const;
    // Gives the round trips measured on the channels to meter.
    void measure(LinkMeter& meter) const;

private:
    SshTransport& m_transport;
    RequestIds m_ids;
    TransferLimits m_limits;
    // One per channel; a refused one is never used.
    std::array<std::unique_ptr<RequestTable>, count> m_tables;
    // Which channels after the first are open and speak SFTP.
    std::array<bool, count> m_ready{};
};
