/*
 * Runs one request table per channel over a shared transport. open shakes hands on the channels
 * and then routes their incoming bytes to the tables; from then on flushFurther sends what is
 * queued on the later channels and retires those the server closed. m_ready decides which later
 * channels are used, while the first counts as ready throughout, so its failure is left to the
 * caller.
 */
#include "remote/connection/SftpChannels.h"

#include "remote/sftp/SftpHandshake.h"

#include <algorithm>
#include <vector>

SftpChannels::SftpChannels(SshTransport& transport) : m_transport(transport)
{
    for (size_t i = 0; i < m_tables.size(); ++i)
        m_tables[i] = std::make_unique<RequestTable>(transport, SshTransport::Channel(i));
}

void SftpChannels::open(SilenceWatch& silence)
{
    const SshTransport::ChannelSet opened = m_transport.openChannels();
    std::vector<SftpHandshake> handshakes;
    for (size_t i = 0; i < opened.size(); ++i)
        handshakes.emplace_back(m_transport, SshTransport::Channel(i));
    // Runs one handshake step on a later channel; a failure costs only that channel as long as the
    // session is still open.
    const auto tryOn = [&](size_t i, const auto& step) {
        try {
            step(handshakes[i]);
        } catch (...) {
            // A channel that does not speak SFTP is not used; a connection
            // that ended meanwhile fails the connect.
            if (!m_transport.isSessionOpen())
                throw;
            m_transport.dropChannel(SshTransport::Channel(i));
            m_ready[i] = false;
        }
    };
    for (size_t i = 1; i < opened.size(); ++i) {
        m_ready[i] = opened[i];
        if (opened[i])
            tryOn(i, [](SftpHandshake& handshake) { handshake.greet(); });
    }
    // Outside tryOn, so a failure here leaves open and fails the connect.
    m_limits = handshakes[0].first(m_ids);
    for (size_t i = 1; i < opened.size(); ++i) {
        if (m_ready[i])
            tryOn(i, [](SftpHandshake& handshake) { handshake.further(); });
    }
    // Receivers are set only after the handshakes. They hold silence by reference, so it must
    // outlive them.
    for (size_t i = 0; i < m_tables.size(); ++i) {
        if (isReady(int(i))) {
            m_transport.receive(SshTransport::Channel(i),
                                [&silence, table = m_tables[i].get()](QByteArrayView bytes) {
                                    silence.heard();
                                    return table->received(bytes);
                                });
        }
    }
}

int SftpChannels::openCount() const
{
    // The 1 is the first channel, whose own entry in m_ready stays false.
    return 1 + int(std::ranges::count(m_ready, true));
}

std::exception_ptr SftpChannels::flushFurther(const std::function<std::exception_ptr()>& lost)
{
    for (size_t i = 1; i < m_tables.size(); ++i) {
        if (!m_ready[i])
            continue;
        RequestTable& table = *m_tables[i];
        const auto channel = SshTransport::Channel(i);
        if (m_transport.isOpen(channel))
            table.flush();
        // Checked before the closed case, so a table that failed by itself ends the connection
        // even if its channel has closed too.
        if (std::exception_ptr broken = table.failure())
            return broken;
        if (m_transport.isOpen(channel))
            continue;
        // The server closed the channel: its waiting requests fail, later
        // commands or copies take another.
        m_ready[i] = false;
        // m_ready is already false here, so tableOf gives null for this lane while its requests
        // fail.
        table.failAll(lost());
        m_transport.dropChannel(channel);
    }
    return nullptr;
}

void SftpChannels::failAll(const std::exception_ptr& why)
{
    m_ready = {};
    for (const auto& table : m_tables)
        table->failAll(why);
}

quint64 SftpChannels::dispatched() const
{
    quint64 sum = 0;
    // Tables of lost channels still count, so losing a channel does not take their replies out of
    // the sum.
    for (const auto& table : m_tables)
        sum += table->dispatched();
    return sum;
}

quint64 SftpChannels::windows() const
{
    quint64 sum = 0;
    for (size_t i = 0; i < m_tables.size(); ++i) {
        if (isReady(int(i)))
            sum += m_transport.window(SshTransport::Channel(i));
    }
    return sum;
}

bool SftpChannels::anyPending() const
{
    return std::ranges::any_of(m_tables, [](const auto& table) { return table->hasPending(); });
}

bool SftpChannels::anyFailed() const
{
    return std::ranges::any_of(m_tables, [](const auto& table) { return bool(table->failure()); });
}

void SftpChannels::measure(LinkMeter& meter) const
{
    for (const auto& table : m_tables) {
        // The meter keeps the smallest value, so giving it the same round trip again changes
        // nothing.
        if (const auto roundTrip = table->shortestRoundTrip())
            meter.roundTrip(*roundTrip);
    }
}
