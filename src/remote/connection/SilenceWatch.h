#pragma once

#include <chrono>

// What the server's silence tells of a connection: a server that leaves
// requests unanswered too long is taken for gone; an idle one is asked
// something now and then, so that a dead peer shows. Used only on the
// connection's I/O thread.
class SilenceWatch final {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Fine, Ask, Gone };
    // A server that leaves requests unanswered this long is taken for gone.
    static constexpr std::chrono::seconds limit{60};

    // Bytes arrived from the server.
    void heard() { m_lastHeard = m_silentSince = Clock::now(); }
    // Looked at on every turn of the loop; waiting: a request waits for its
    // reply. Ask: send the server a request it answers at once.
    Verdict check(bool waiting);

private:
    // Since when the server has said nothing while a request waited.
    Clock::time_point m_silentSince = Clock::now();
    Clock::time_point m_lastHeard = Clock::now();
};
