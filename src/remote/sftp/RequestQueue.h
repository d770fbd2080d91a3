#pragma once

#include "remote/ssh/ChannelWriter.h"
#include "remote/ssh/SshTransport.h"

#include <QByteArray>
#include <deque>

// The packets waiting to leave one channel, by priority: commands ahead of
// bulk data, and bulk data only while earlier output has left libssh's
// buffer, so that commands never queue behind it. Used only on the
// connection's I/O thread.
class RequestQueue final : public ChannelWriter::Queue {
public:
    enum class Priority { Command, Bulk };

    explicit RequestQueue(const SshTransport& transport) : m_transport(transport) {}
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    void push(QByteArray packet, Priority priority)
    {
        (priority == Priority::Command ? m_commands : m_bulk).push_back(std::move(packet));
    }
    void clear();

    QByteArray* next() override;
    void pop() override;

private:
    const SshTransport& m_transport;
    std::deque<QByteArray> m_commands;
    std::deque<QByteArray> m_bulk;
    std::deque<QByteArray>* m_next = nullptr; // where next() took its packet from
};
