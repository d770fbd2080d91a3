#pragma once

#include "remote/connection/ConnectAnswers.h"
#include "remote/connection/CopyLanes.h"
#include "remote/connection/EventLoop.h"
#include "remote/connection/KeptFolder.h"
#include "remote/connection/RequestAwaiter.h"
#include "remote/connection/SentRequest.h"
#include "remote/connection/SftpChannels.h"
#include "remote/connection/SilenceWatch.h"
#include "remote/connection/TransferScheduler.h"
#include "remote/sftp/RequestTable.h"
#include "remote/ssh/SshTransport.h"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The connection's life cycle, on its I/O thread: connecting, then a loop
// over the SSH socket and the event loop's wake-up descriptor until it is
// closed and idle, and its end, however it comes. Operations run there as
// coroutines and never block it; they reach the connection's parts through
// it: its SFTP channels (SftpChannels: listings and folder commands on the
// command lane, copies on the others, see CopyLanes) and the scheduler the
// copies share.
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
    void defer(std::function<void()> fn) { m_loop.defer(std::move(fn)); }
    // Counts operations, so that a close when idle waits for them.
    void operationStarted() { ++m_activeOps; }
    void operationEnded() { --m_activeOps; }

    const TransferLimits& limits() const { return m_channels.limits(); }
    TransferScheduler& scheduler() { return m_scheduler; }
    CopyLanes& copyLanes() { return m_copyLanes; }
    // The command lane is open (see takeCommandLane).
    bool laneReady() const { return m_channels.laneReady(); }
    // At most one folder kept open for the listing that follows its
    // entering (see KeptFolder); taking it leaves none.
    void keepFolder(KeptFolder folder) { m_keptFolder = std::move(folder); }
    std::optional<KeptFolder> takeKeptFolder() { return std::exchange(m_keptFolder, std::nullopt); }

    // The id of a request about to be built (see RequestIds).
    quint32 nextId() { return m_channels.nextId(); }
    // Where a request of a task on lane goes (see RequestAwaiter): that
    // channel's table, null if the channel was refused or lost since. The
    // first channel's is always there.
    RequestTable* requestsFor(int lane) { return m_channels.tableOf(lane); }
    // What a request fails with where its channel is gone or refused it:
    // the connection's failure once that has ended, else the lane's loss.
    std::exception_ptr laneFailure() const;

    // The packet builders passed to what follows capture by reference only:
    // GCC 12 destroys a closure created inside a co_await expression twice,
    // which is harmless only for closures without owning captures.

    // co_await request(type, build): build(id) makes the packet.
    template <typename Build> RequestAwaiter request(sftp::PacketType type, Build build)
    {
        const quint32 id = nextId();
        return RequestAwaiter(*this, type, id, build(id));
    }

    // co_await send(type, build): the request goes out now, on the awaiting
    // task's lane; its reply is awaited later (see SendAwaiter).
    template <typename Build> SendAwaiter send(sftp::PacketType type, Build build)
    {
        const quint32 id = nextId();
        return SendAwaiter(*this, type, id, build(id));
    }

    // A request sent now on the given lane (see SentRequest), whatever the
    // sending task's own.
    template <typename Build> SentRequest sendOn(int lane, sftp::PacketType type, Build build)
    {
        const quint32 id = nextId();
        return SentRequest(*this, requestsFor(lane), type, id, build(id));
    }

private:
    enum class State { Connecting, Open, Dead };

    void connectNow();
    // The SSH link and its SFTP channels; made again where the server ended
    // the connection over a channel more than it allows.
    void openLinkAndChannels();
    void loop();
    void checkHealth();
    // Ends a connection whose server has left requests unanswered too long;
    // asks an idle one something now and then (see SilenceWatch).
    void checkSilence();
    bool tryFinish();
    void waitForWork();
    // Sends each further channel's requests; ends the connection where one
    // broke the protocol.
    void driveChannels();

    ConnectAnswers m_answers; // before m_options: its questions call into it
    ConnectOptions m_options;
    EventLoop m_loop;
    SshTransport m_transport;
    SftpChannels m_channels;
    CopyLanes m_copyLanes{m_channels};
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
    SilenceWatch m_silence;
};
