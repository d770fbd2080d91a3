#pragma once

#include <QtGlobal>

// The ids of one connection's requests: one series for all its channels,
// since an id is drawn as its request is built, before the awaiting task's
// lane picks the channel it goes on (see RequestAwaiter). Used only on the
// connection's I/O thread.
class RequestIds final {
public:
    quint32 next() { return m_next++; }

private:
    quint32 m_next = 1;
};
