/*
 * Gathers queued packets into one batch and writes it as the channel's window opens. A batch taken
 * only in part stays in m_current, with m_currentSent marking how far it got, and a later flush()
 * resumes there before taking more from the queue.
 */
#include "remote/ssh/ChannelWriter.h"

#include "remote/sftp/SftpErrors.h"

#include <algorithm>

ChannelWriter::ChannelWriter(SshTransport& transport, SshTransport::Channel channel)
    : m_transport(transport), m_channel(channel)
{
}

bool ChannelWriter::takeBatch(Queue& queue)
{
    QByteArray* next = queue.next();
    if (!next)
        return false;
    m_current = std::move(*next);
    queue.pop();
    // drop() empties the batch but leaves this count as it was, so a new batch restarts it.
    m_currentSent = 0;
    // With packets of 200, 40 and 30 KiB waiting, the first two make a 240 KiB batch and the third
    // stays queued. A first packet larger than batchBytes still goes, alone.
    while ((next = queue.next()) && m_current.size() + next->size() <= batchBytes) {
        // A batch is built in the buffer the last one left, not a new one.
        if (m_current.capacity() < batchBytes) {
            QByteArray first = std::move(m_current);
            m_current = std::move(m_spare);
            m_current.reserve(batchBytes);
            m_current += first;
        }
        m_current += *next;
        queue.pop();
    }
    return true;
}

std::exception_ptr ChannelWriter::flush(Queue& queue, const std::exception_ptr& stop)
{
    if (m_flushing)
        return nullptr;
    m_flushing = true;
    std::exception_ptr error;
    while (!stop && m_transport.isOpen(m_channel)) {
        if (m_current.isEmpty() && !takeBatch(queue))
            break;
        const quint32 window = m_transport.window(m_channel);
        if (window == 0)
            break;
        const qsizetype count = std::min<qsizetype>(m_current.size() - m_currentSent, window);
        const qsizetype written =
            m_transport.write(QByteArrayView(m_current).sliced(m_currentSent, count), m_channel);
        if (written < 0) {
            error = std::make_exception_ptr(ConnectionLost(m_transport.lastError()));
            break;
        }
        m_currentSent += written;
        if (m_currentSent == m_current.size()) {
            // resize(0) keeps the allocation for the next batch, where clear() would free it.
            if (m_current.capacity() >= batchBytes) {
                m_spare = std::move(m_current);
                m_spare.resize(0);
            }
            m_current.clear();
        }
        // Held back (a key exchange runs): the loop polls, then comes back.
        if (written < count)
            break;
    }
    m_flushing = false;
    return error;
}
