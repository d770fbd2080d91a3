/*
 * Picks the packet to send next; pop() relies on next() having returned one, and removes it from
 * the same deque.
 */
#include "remote/sftp/RequestQueue.h"

void RequestQueue::clear()
{
    m_commands.clear();
    m_bulk.clear();
}

QByteArray* RequestQueue::next()
{
    if (!m_commands.empty())
        m_next = &m_commands;
    else if (!m_bulk.empty() && !m_transport.outputPending())
        m_next = &m_bulk;
    else
        return nullptr;
    return &m_next->front();
}

void RequestQueue::pop()
{
    m_next->pop_front();
}
