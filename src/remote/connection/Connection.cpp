#include "remote/connection/Connection.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"

#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
// A server that leaves requests unanswered this long is taken for gone.
constexpr auto silenceLimit = std::chrono::seconds(60);
// An idle connection asks something after this long without a word.
constexpr auto keepaliveInterval = std::chrono::seconds(30);
// The loop looks at the clock at least this often.
constexpr int checkIntervalMs = 1000;

} // namespace

Connection::Connection(ConnectOptions options)
    : m_options(std::move(options)), m_requests(m_transport),
      m_laneRequests(m_transport, SshTransport::Channel::Lane), m_scheduler(m_loop)
{
    // The user may have gone by the time the server's key or a login
    // prompt needs an answer.
    if (HostKeyQuestion question = std::move(m_options.hostKeys.question)) {
        m_options.hostKeys.question = [this, question](const HostKeyInfo& key) {
            return !m_abandoned && question(key);
        };
    }
    if (PassphraseQuestion question = std::move(m_options.questions.passphrase)) {
        m_options.questions.passphrase = [this, question](const QString& keyPath) -> std::optional<QString> {
            return m_abandoned ? std::nullopt : question(keyPath);
        };
    }
    if (LoginPromptQuestion question = std::move(m_options.questions.prompt)) {
        m_options.questions.prompt = [this, question](const LoginPrompt& prompt) -> std::optional<QString> {
            return m_abandoned ? std::nullopt : question(prompt);
        };
    }
}

Connection::~Connection()
{
    m_transport.close();
}

void Connection::abandon()
{
    m_abandoned = true;
    if (m_connecting)
        m_transport.interrupt();
}

void Connection::requestClose(bool now, std::function<void()> closed)
{
    post([this, now, closed = std::move(closed)](const std::exception_ptr& ended) {
        if (ended) {
            if (closed)
                closed();
            return;
        }
        if (closed)
            m_closedCallbacks.push_back(closed);
        if (now)
            closeNow(std::make_exception_ptr(ConnectionLost()));
        else
            m_closeWhenIdle = true;
    });
}

std::exception_ptr Connection::failure() const
{
    return m_failure ? m_failure : std::make_exception_ptr(ConnectionLost());
}

void Connection::main()
{
    connectNow();
    loop();
}

void Connection::connectNow()
{
    try {
        if (m_loop.wakeFd() < 0)
            throw APIFailure(QStringLiteral("无法创建事件描述符"));
        m_transport.open(m_options);
        m_requests.handshake();
        openLane();
        m_transport.startEvents(
            [this](QByteArrayView bytes) {
                m_lastHeard = m_silentSince = Clock::now();
                return m_requests.received(bytes);
            },
            m_loop.wakeFd(), [this] { m_loop.drainWake(); },
            [this](QByteArrayView bytes) {
                m_lastHeard = m_silentSince = Clock::now();
                return m_laneRequests.received(bytes);
            });
        m_scheduler.setHandleLimit(m_requests.limits().maxHandles);
        m_state = State::Open;
    } catch (...) {
        m_failure = std::current_exception();
        m_state = State::Dead;
        m_transport.close();
        m_scheduler.connectionEnded(m_failure);
    }
    m_options.password.clear();
    m_connecting = false;
}

void Connection::loop()
{
    while (true) {
        m_loop.runJobs();
        // Work done here may queue more work; block only once none is left.
        do {
            m_loop.runDeferred();
            checkHealth();
            if (isOpen()) {
                driveLane();
                measure();
                m_scheduler.drive();
                m_requests.flush();
                // Writing also reads: the connection may have ended in there.
                checkHealth();
            }
        } while (m_loop.hasDeferred());
        if (tryFinish())
            return;
        waitForWork();
    }
}

void Connection::checkHealth()
{
    if (m_state == State::Open) {
        checkSilence();
        if (const std::exception_ptr broken = m_requests.failure())
            closeNow(broken);
        else if (!m_transport.isOpen())
            closeNow(std::make_exception_ptr(ConnectionLost(m_transport.lastError())));
        else if (m_closeWhenIdle && m_activeOps == 0)
            closeNow(std::make_exception_ptr(ConnectionLost()));
    }
    if (m_state == State::Dead)
        m_transport.close();
    if (m_state == State::Dead && !m_closedCallbacks.empty()) {
        auto callbacks = std::move(m_closedCallbacks);
        m_closedCallbacks.clear();
        for (auto& callback : callbacks)
            callback();
    }
}

void Connection::checkSilence()
{
    const Clock::time_point now = Clock::now();
    if (!m_requests.hasPending() && !m_laneRequests.hasPending()) {
        m_silentSince = now;
        if (now - m_lastHeard < keepaliveInterval)
            return;
        // keepalive: a request every server answers at once.
        m_lastHeard = now;
        const quint32 id = m_requests.nextId();
        m_requests.send(sftp::PacketType::Realpath, id, sftp::request::realpath(id, "."),
                        [](const sftp::Reply*, const std::exception_ptr&) {});
        return;
    }
    if (now - m_silentSince > silenceLimit)
        closeNow(std::make_exception_ptr(ConnectionLost(
            QStringLiteral("服务器 %1 秒没有回应")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count()))));
}

void Connection::closeNow(const std::exception_ptr& why)
{
    if (m_state == State::Dead)
        return;
    m_state = State::Dead;
    m_failure = why;
    for (const auto& ending : std::exchange(m_endingCallbacks, {}))
        ending(why);
    m_requests.failAll(why);
    m_lane = LaneState::Refused;
    m_laneRequests.failAll(why);
    m_scheduler.connectionEnded(why);
    // The transport itself closes at the top of the loop: this may run
    // inside one of libssh's callbacks.
}

bool Connection::tryFinish()
{
    if (m_state != State::Dead || m_activeOps > 0 || m_scheduler.diskBusy() || m_loop.hasDeferred() ||
        !m_closedCallbacks.empty())
        return false;
    return m_loop.finishIfIdle(failure());
}

void Connection::waitForWork()
{
    if (!isOpen()) {
        m_loop.waitForJob();
        return;
    }
    // libssh reads at most 4 KiB per poll: keep polling, without the rest
    // of the loop, until something the loop acts on has changed.
    const quint64 dispatched = m_requests.dispatched();
    const quint64 laneDispatched = m_laneRequests.dispatched();
    const quint32 window = m_transport.window();
    const bool pending = m_transport.outputPending();
    // The clock is looked at now and then, for a server gone silent.
    const Clock::time_point lookAgain = Clock::now() + std::chrono::milliseconds(checkIntervalMs);
    m_loop.takeWoken();
    while (m_transport.poll(checkIntervalMs) && !m_loop.takeWoken() &&
           m_requests.dispatched() == dispatched && m_laneRequests.dispatched() == laneDispatched &&
           !m_requests.failure() && !m_laneRequests.failure() && m_transport.window() <= window &&
           m_transport.outputPending() == pending && !m_loop.hasDeferred() && Clock::now() < lookAgain) {
    }
}

void Connection::measure()
{
    for (const RequestTable* table : {&m_requests, &m_laneRequests}) {
        if (const auto roundTrip = table->shortestRoundTrip())
            m_scheduler.meter().roundTrip(*roundTrip);
    }
}

std::exception_ptr Connection::laneFailure() const
{
    return isOpen() ? std::make_exception_ptr(ConnectionLost(QStringLiteral("命令通道已关闭"))) : failure();
}

void Connection::openLane()
{
    if (!m_transport.openLane()) {
        m_lane = LaneState::Refused;
        return;
    }
    try {
        m_laneRequests.handshake();
        m_lane = LaneState::Ready;
    } catch (...) {
        // A lane that does not speak SFTP is not used; a connection that
        // ended meanwhile fails the connect.
        if (!m_transport.isOpen())
            throw;
        m_transport.dropLane();
        m_lane = LaneState::Refused;
    }
}

void Connection::driveLane()
{
    if (m_lane != LaneState::Ready)
        return;
    if (m_transport.isOpen(SshTransport::Channel::Lane))
        m_laneRequests.flush();
    // A server that breaks the protocol on either channel is not trusted on
    // the other: the connection ends, as for the first channel.
    if (const std::exception_ptr broken = m_laneRequests.failure()) {
        closeNow(broken);
        return;
    }
    if (m_transport.isOpen(SshTransport::Channel::Lane))
        return;
    // The server closed the lane: its waiting requests fail, later commands
    // take the first channel.
    m_lane = LaneState::Refused;
    m_laneRequests.failAll(laneFailure());
    m_transport.dropLane();
}
