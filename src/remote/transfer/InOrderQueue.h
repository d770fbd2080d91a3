#pragma once

#include <QtGlobal>
#include <map>
#include <utility>

// Hands items on in the order their tickets were taken, whatever order they
// become ready in. An upload takes a ticket per chunk as it issues the read,
// so its WRITEs leave in offset order even when disk threads finish reads
// out of order: servers may rely on sequential writes.
template <typename Item> class InOrderQueue {
public:
    // A ticket for the next item, in the order items must leave.
    quint64 take() { return m_taken++; }
    // The item for ticket is ready.
    void ready(quint64 ticket, Item item) { m_waiting.emplace(ticket, Slot{true, std::move(item)}); }
    // Ticket will bring no item (its read failed or found the end).
    void skip(quint64 ticket) { m_waiting.emplace(ticket, Slot{false, Item()}); }
    // Calls send(item) for every item whose turn has come, in ticket order.
    template <typename Send> void drain(Send send)
    {
        while (!m_waiting.empty() && m_waiting.begin()->first == m_next) {
            Slot slot = std::move(m_waiting.begin()->second);
            m_waiting.erase(m_waiting.begin());
            ++m_next;
            if (slot.present)
                send(std::move(slot.item));
        }
    }
    // Items ready but held back behind an earlier ticket.
    qsizetype held() const { return qsizetype(m_waiting.size()); }

private:
    struct Slot {
        bool present;
        Item item;
    };
    quint64 m_taken = 0;
    quint64 m_next = 0;
    std::map<quint64, Slot> m_waiting;
};
