#include "remote/connection/Connection.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"

#include <algorithm>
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

Connection::Connection(ConnectOptions options) : m_options(std::move(options)), m_scheduler(m_loop)
{
    for (size_t i = 0; i < m_tables.size(); ++i)
        m_tables[i] = std::make_unique<RequestTable>(m_transport, SshTransport::Channel(i));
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
        openChannels();
        m_transport.startEvents(m_loop.wakeFd(), [this] { m_loop.drainWake(); });
        m_scheduler.setHandleLimit(limits().maxHandles);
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
                driveChannels();
                measure();
                m_scheduler.drive();
                requests().flush();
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
        if (const std::exception_ptr broken = requests().failure())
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
    if (!anyPending()) {
        m_silentSince = now;
        if (now - m_lastHeard < keepaliveInterval)
            return;
        // keepalive: a request every server answers at once.
        m_lastHeard = now;
        const quint32 id = requests().nextId();
        requests().send(sftp::PacketType::Realpath, id, sftp::request::realpath(id, "."),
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
    m_ready = {};
    for (const auto& table : m_tables)
        table->failAll(why);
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
    const quint64 dispatched = this->dispatched();
    const quint64 windows = this->windows();
    const bool pending = m_transport.outputPending();
    // The clock is looked at now and then, for a server gone silent.
    const Clock::time_point lookAgain = Clock::now() + std::chrono::milliseconds(checkIntervalMs);
    m_loop.takeWoken();
    while (m_transport.poll(checkIntervalMs) && !m_loop.takeWoken() && this->dispatched() == dispatched &&
           std::ranges::none_of(m_tables, [](const auto& table) { return bool(table->failure()); }) &&
           this->windows() <= windows && m_transport.outputPending() == pending && !m_loop.hasDeferred() &&
           Clock::now() < lookAgain) {
    }
}

quint64 Connection::dispatched() const
{
    quint64 sum = 0;
    for (const auto& table : m_tables)
        sum += table->dispatched();
    return sum;
}

quint64 Connection::windows() const
{
    quint64 sum = 0;
    for (size_t i = 0; i < m_tables.size(); ++i) {
        if (i == 0 || m_ready[i])
            sum += m_transport.window(SshTransport::Channel(i));
    }
    return sum;
}

bool Connection::anyPending() const
{
    return std::ranges::any_of(m_tables, [](const auto& table) { return table->hasPending(); });
}

void Connection::measure()
{
    for (const auto& table : m_tables) {
        if (const auto roundTrip = table->shortestRoundTrip())
            m_scheduler.meter().roundTrip(*roundTrip);
    }
}

std::exception_ptr Connection::laneFailure() const
{
    return isOpen() ? std::make_exception_ptr(ConnectionLost(QStringLiteral("SFTP 通道已关闭"))) : failure();
}

void Connection::openChannels()
{
    const SshTransport::ChannelSet opened = m_transport.openChannels();
    // Every further channel's version request leaves before the first one's
    // handshake, so that theirs take no round trip of their own.
    const auto tryOn = [&](size_t i, const auto& step) {
        try {
            step(*m_tables[i]);
        } catch (...) {
            // A channel that does not speak SFTP is not used; a connection
            // that ended meanwhile fails the connect.
            if (!m_transport.isSessionOpen())
                throw;
            m_transport.dropChannel(SshTransport::Channel(i));
            m_ready[i] = false;
        }
    };
    for (size_t i = 1; i < opened.size(); ++i) {
        m_ready[i] = opened[i];
        if (opened[i])
            tryOn(i, [](RequestTable& table) { table.greet(); });
    }
    requests().handshake();
    for (size_t i = 1; i < opened.size(); ++i) {
        if (m_ready[i])
            tryOn(i, [this](RequestTable& table) { table.handshakeAfter(limits()); });
    }
    for (size_t i = 0; i < m_tables.size(); ++i) {
        if (i == 0 || m_ready[i]) {
            m_transport.receive(SshTransport::Channel(i),
                                [this, table = m_tables[i].get()](QByteArrayView bytes) {
                                    m_lastHeard = m_silentSince = Clock::now();
                                    return table->received(bytes);
                                });
        }
    }
    if (m_options.notes) {
        const auto open = 1 + std::ranges::count(m_ready, true);
        QString line = laneReady() ? QStringLiteral("SFTP 通道：%1 个，其中一个用于命令").arg(open)
                                   : QStringLiteral("SFTP 通道：%1 个").arg(open);
        if (!m_transport.congestionControl().isEmpty())
            line += QStringLiteral("；拥塞控制 ") + m_transport.congestionControl();
        m_options.notes(line);
    }
}

void Connection::driveChannels()
{
    for (size_t i = 1; i < m_tables.size(); ++i) {
        if (!m_ready[i])
            continue;
        RequestTable& table = *m_tables[i];
        const auto channel = SshTransport::Channel(i);
        if (m_transport.isOpen(channel))
            table.flush();
        // A server that breaks the protocol on any channel is not trusted on
        // the others: the connection ends, as for the first channel.
        if (const std::exception_ptr broken = table.failure()) {
            closeNow(broken);
            return;
        }
        if (m_transport.isOpen(channel))
            continue;
        // The server closed the channel: its waiting requests fail, later
        // commands or copies take another.
        m_ready[i] = false;
        table.failAll(laneFailure());
        m_transport.dropChannel(channel);
    }
}

int Connection::takeCopyLane()
{
    int lane = 0;
    for (int other : otherCopyLanes(0)) {
        if (m_copies[size_t(other)] < m_copies[size_t(lane)])
            lane = other;
    }
    ++m_copies[size_t(lane)];
    return lane;
}

std::vector<int> Connection::otherCopyLanes(int lane) const
{
    std::vector<int> lanes;
    for (size_t i = 0; i < m_ready.size(); ++i) {
        if (int(i) != lane && i != commandLaneIndex && (i == 0 || m_ready[i]))
            lanes.push_back(int(i));
    }
    return lanes;
}
