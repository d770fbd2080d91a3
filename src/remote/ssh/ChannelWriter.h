#pragma once

#include "remote/ssh/SshTransport.h"

#include <QByteArray>
#include <exception>

// Writes one channel's packets as its window takes them. Packets queued
// together leave in one write of up to batchBytes: libssh cuts each write
// into SSH packets of at most the channel's packet size (32 KiB with
// OpenSSH), each with its own padding and send, and polls after each write,
// so a write's short last packet would otherwise go out alone. Used only on
// the connection's I/O thread.
class ChannelWriter final {
public:
    // The packets waiting to leave, in the order they are to leave.
    class Queue {
    public:
        // The packet to leave next; null where none may leave now.
        virtual QByteArray* next() = 0;
        // Drops the packet next() gave, once it is taken.
        virtual void pop() = 0;

    protected:
        ~Queue() = default;
    };

    // The largest request OpenSSH takes: a command waits behind no more
    // than it would behind one such WRITE.
    static constexpr qsizetype batchBytes = qsizetype{256} * 1024;

    ChannelWriter(SshTransport& transport, SshTransport::Channel channel);
    ChannelWriter(const ChannelWriter&) = delete;
    ChannelWriter& operator=(const ChannelWriter&) = delete;

    // Writes from queue what the window takes, while stop stays null: it is
    // looked at before each write, since replies handled inside a write may
    // set it. Returns the error a write met, or null. A call made while one
    // runs (from a reply's handler) does nothing.
    std::exception_ptr flush(Queue& queue, const std::exception_ptr& stop);
    // Drops the batch being written.
    void drop() { m_current.clear(); }

private:
    // Takes the next packets from queue into m_current: the first waiting
    // one, and those after it up to batchBytes in all.
    bool takeBatch(Queue& queue);

    SshTransport& m_transport;
    SshTransport::Channel m_channel;
    QByteArray m_current; // packets being written
    QByteArray m_spare;   // an empty buffer of batchBytes, for the next batch
    qsizetype m_currentSent = 0;
    bool m_flushing = false;
};
