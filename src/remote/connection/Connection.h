#pragma once

#include "remote/connection/EventLoop.h"
#include "remote/connection/KeptFolder.h"
#include "remote/connection/RequestAwaiter.h"
#include "remote/connection/SentRequest.h"
#include "remote/connection/Task.h"
#include "remote/connection/TransferScheduler.h"
#include "remote/sftp/RequestTable.h"
#include "remote/ssh/SshTransport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class LaneAwaiter;

// The connection's life cycle, on its I/O thread: connecting, then a loop
// over the SSH socket and the event loop's wake-up descriptor until it is
// closed and idle. Operations run there as coroutines and never block it.
// Listings and folder commands use a second SFTP channel, the command lane,
// opened with the first, so that they never wait behind bulk data the
// server has queued on another; copies spread over the first channel and
// the ones after the lane, each with its own window. A server that refuses
// the second channel gets every request on the first; one that refuses the
// later ones gets every copy there.
// Members marked "I/O thread only" must be called on that thread.
class Connection final {
public:
    explicit Connection(ConnectOptions options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // ---- any thread
    void post(EventLoop::Job job) { m_loop.post(std::move(job)); }
    // Closes at once (running operations fail) or once no operation runs.
    // closed, if given, runs when the connection is closed.
    void requestClose(bool now, std::function<void()> closed = {});
    // The owner is gone or the user gave up: ask the user nothing more, and
    // end a connect under way before it sends any credential.
    void abandon();
    bool isConnecting() const { return m_connecting; }
    bool hasFinished() const { return m_loop.hasFinished(); }
    // The I/O thread's body: connect, then loop until closed and idle.
    void main();

    // ---- I/O thread only
    bool isOpen() const { return m_state == State::Open; }
    // What the user is to be told about the connection made (see SshTransport).
    QString connectNotice() const { return m_transport.notice(); }
    // Why requests fail: set whenever the connection is not open.
    std::exception_ptr failure() const;
    // Ends the connection: every waiting request fails with why.
    void closeNow(const std::exception_ptr& why);
    // ended(why) runs as the connection ends, however it ends, before any
    // waiting request fails.
    void whenEnding(std::function<void(const std::exception_ptr& why)> ended)
    {
        m_endingCallbacks.push_back(std::move(ended));
    }

    // The first channel's table, which every other one's ids come from.
    RequestTable& requests() { return *m_tables[0]; }
    const TransferLimits& limits() const { return m_tables[0]->limits(); }
    TransferScheduler& scheduler() { return m_scheduler; }
    void defer(std::function<void()> fn) { m_loop.defer(std::move(fn)); }

    // Where a request of a task on lane goes (see RequestAwaiter): that
    // channel's table, null if the channel was refused or lost since. The
    // first channel's is always there.
    RequestTable* requestsFor(int lane)
    {
        return lane == 0 || m_ready[size_t(lane)] ? m_tables[size_t(lane)].get() : nullptr;
    }
    // What a request fails with where its channel is gone or refused it:
    // the connection's failure once that has ended, else the lane's loss.
    std::exception_ptr laneFailure() const;
    // co_await commandLane(): true, and the awaiting task's requests go
    // there, while the lane is open; false where the server refused it.
    LaneAwaiter commandLane();
    bool laneReady() const { return m_ready[commandLaneIndex]; }
    // At most one folder kept open for the listing that follows its
    // entering (see KeptFolder); taking it leaves none.
    void keepFolder(KeptFolder folder) { m_keptFolder = std::move(folder); }
    std::optional<KeptFolder> takeKeptFolder() { return std::exchange(m_keptFolder, std::nullopt); }

    // The lanes copies use: the first channel and those after the command
    // lane the server granted. A copy takes the one with the fewest copies
    // (takeCopyLane) and leaves it when done (leaveCopyLane).
    int takeCopyLane();
    void leaveCopyLane(int lane) { --m_copies[size_t(lane)]; }
    // The open copy lanes other than lane.
    std::vector<int> otherCopyLanes(int lane) const;

    // co_await request(type, build): build(id) makes the packet.
    template <typename Build> RequestAwaiter request(sftp::PacketType type, Build build)
    {
        const quint32 id = requests().nextId();
        return RequestAwaiter(*this, type, id, build(id));
    }

    // co_await send(type, build): the request goes out now, on the awaiting
    // task's lane; its reply is awaited later (see SendAwaiter).
    template <typename Build> SendAwaiter send(sftp::PacketType type, Build build)
    {
        const quint32 id = requests().nextId();
        return SendAwaiter(*this, type, id, build(id));
    }

    // A request sent now on the given lane (see SentRequest), whatever the
    // sending task's own.
    template <typename Build> SentRequest sendOn(int lane, sftp::PacketType type, Build build)
    {
        const quint32 id = requests().nextId();
        return SentRequest(*this, requestsFor(lane), type, id, build(id));
    }

    // Counts operations, so that a close when idle waits for them.
    void operationStarted() { ++m_activeOps; }
    void operationEnded() { --m_activeOps; }

private:
    enum class State { Connecting, Open, Dead };
    static constexpr int channelCount = SshTransport::channelCount;
    static constexpr size_t commandLaneIndex = size_t(SshTransport::Channel::Lane);

    void connectNow();
    void loop();
    void checkHealth();
    // Ends a connection whose server has left requests unanswered too long;
    // asks an idle one something now and then so that a dead peer shows.
    void checkSilence();
    bool tryFinish();
    void waitForWork();
    // Opens the channels after the first while connecting (blocking, as
    // the first): their handshakes travel with the first one's.
    void openChannels();
    // Sends each further channel's requests; ends one whose channel failed.
    void driveChannels();
    // Gives the round trips measured on the channels to the scheduler.
    void measure();
    // Replies dispatched on all channels: tells the loop whether anything happened.
    quint64 dispatched() const;
    // Bytes the server takes on all channels now.
    quint64 windows() const;
    bool anyPending() const;

    ConnectOptions m_options;
    EventLoop m_loop;
    SshTransport m_transport;
    // One per channel; a refused one is never used.
    std::array<std::unique_ptr<RequestTable>, channelCount> m_tables;
    TransferScheduler m_scheduler;
    std::optional<KeptFolder> m_keptFolder; // I/O thread only; gives its slot back before the scheduler goes
    std::atomic<bool> m_connecting{true};
    std::atomic<bool> m_abandoned{false};

    // I/O thread only.
    State m_state = State::Connecting;
    std::exception_ptr m_failure;
    bool m_closeWhenIdle = false;
    std::vector<std::function<void()>> m_closedCallbacks;
    std::vector<std::function<void(const std::exception_ptr&)>> m_endingCallbacks;
    int m_activeOps = 0;
    // Which channels after the first are open and speak SFTP.
    std::array<bool, channelCount> m_ready{};
    // Copies running on each channel.
    std::array<int, channelCount> m_copies{};
    // Since when the server has said nothing while a request waited.
    std::chrono::steady_clock::time_point m_silentSince = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastHeard = std::chrono::steady_clock::now();
};

// co_await connection.commandLane(): see there. The awaiting task's
// requests take the lane when it answers true.
class LaneAwaiter {
public:
    explicit LaneAwaiter(Connection& connection) : m_connection(connection) {}
    bool await_ready() const noexcept { return false; }
    // Never suspends: marks the awaiting task's lane.
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_lane = &handle.promise().lane;
        return false;
    }
    bool await_resume()
    {
        const bool ready = m_connection.laneReady();
        if (ready)
            *m_lane = int(SshTransport::Channel::Lane);
        return ready;
    }

private:
    Connection& m_connection;
    int* m_lane = nullptr;
};

inline LaneAwaiter Connection::commandLane()
{
    return LaneAwaiter(*this);
}

// Runs task as a command: on the command lane, or where the server refused
// it, on the first channel as an urgent command (see
// TransferScheduler::Urgency).
template <typename T> Task<T> urgently(Connection& connection, Task<T> task)
{
    if (co_await connection.commandLane())
        co_return co_await task;
    const TransferScheduler::Urgency urgency(connection.scheduler());
    co_return co_await task;
}
