#include "remote/connection/Connection.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/sftp/SftpRequests.h"
#include "remote/ssh/ChannelLimitReached.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
// The loop looks at the clock at least this often.
constexpr int checkIntervalMs = 1000;

} // namespace

Connection::Connection(ConnectOptions options)
    : m_options(std::move(options)), m_channels(m_transport), m_scheduler(m_loop)
{
    // The user may have gone by the time the server's key or a login
    // prompt needs an answer. A connect made again asks nothing twice.
    if (HostKeyQuestion question = m_answers.remembering(std::move(m_options.hostKeys.question))) {
        m_options.hostKeys.question = [this, question](const HostKeyInfo& key) {
            return !m_abandoned && question(key);
        };
    }
    if (PassphraseQuestion question = m_answers.remembering(std::move(m_options.questions.passphrase))) {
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
        openLinkAndChannels();
        if (m_options.notes) {
            const int open = m_channels.openCount();
            QString line = laneReady() ? QStringLiteral("SFTP 通道：%1 个，其中一个用于命令").arg(open)
                                       : QStringLiteral("SFTP 通道：%1 个").arg(open);
            if (!m_transport.congestionControl().isEmpty())
                line += QStringLiteral("；拥塞控制 ") + m_transport.congestionControl();
            m_options.notes(line);
        }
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
    m_answers.forget();
    m_connecting = false;
}

void Connection::openLinkAndChannels()
{
    // Each attempt asks for fewer channels than the one before (see
    // SshTransport::openChannels); the bound is for a server whose host
    // key changes between attempts.
    for (int attempt = 1;; ++attempt) {
        m_transport.open(m_options);
        try {
            m_channels.open(m_silence);
            return;
        } catch (const ChannelLimitReached& reached) {
            if (attempt == SshTransport::channelCount)
                throw;
            if (m_options.notes)
                m_options.notes(
                    QStringLiteral("SFTP 通道：服务器只允许 %1 个，多要一个就断开了连接，重新连接")
                        .arg(reached.granted()));
            m_transport.close();
            m_answers.startAgain();
        }
    }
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
                m_channels.measure(m_scheduler.meter());
                m_scheduler.drive();
                m_channels.first().flush();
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
        if (const std::exception_ptr broken = m_channels.first().failure())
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
    switch (m_silence.check(m_channels.anyPending())) {
    case SilenceWatch::Verdict::Fine:
        break;
    case SilenceWatch::Verdict::Ask: {
        // keepalive: a request every server answers at once.
        const quint32 id = nextId();
        m_channels.first().send(sftp::PacketType::Realpath, id, sftp::request::realpath(id, "."),
                                [](const sftp::Reply*, const std::exception_ptr&) {});
        break;
    }
    case SilenceWatch::Verdict::Gone:
        closeNow(std::make_exception_ptr(
            ConnectionLost(QStringLiteral("服务器 %1 秒没有回应").arg(SilenceWatch::limit.count()))));
        break;
    }
}

void Connection::closeNow(const std::exception_ptr& why)
{
    if (m_state == State::Dead)
        return;
    m_state = State::Dead;
    m_failure = why;
    for (const auto& ending : std::exchange(m_endingCallbacks, {}))
        ending(why);
    m_channels.failAll(why);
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
    const quint64 dispatched = m_channels.dispatched();
    const quint64 windows = m_channels.windows();
    const bool pending = m_transport.outputPending();
    // The clock is looked at now and then, for a server gone silent, and
    // when a copy held back by its speed limit may go on.
    Clock::time_point lookAgain = Clock::now() + std::chrono::milliseconds(checkIntervalMs);
    int pollMs = checkIntervalMs;
    if (const std::optional<Clock::time_point> refilled = m_scheduler.rateWake();
        refilled && *refilled < lookAgain) {
        lookAgain = *refilled;
        pollMs = int(std::chrono::ceil<std::chrono::milliseconds>(lookAgain - Clock::now()).count());
        pollMs = std::max(pollMs, 0);
    }
    m_loop.takeWoken();
    while (m_transport.poll(pollMs) && !m_loop.takeWoken() && m_channels.dispatched() == dispatched &&
           !m_channels.anyFailed() && m_channels.windows() <= windows &&
           m_transport.outputPending() == pending && !m_loop.hasDeferred() && Clock::now() < lookAgain) {
    }
}

std::exception_ptr Connection::laneFailure() const
{
    return isOpen() ? std::make_exception_ptr(ChannelClosed()) : failure();
}

void Connection::driveChannels()
{
    if (const std::exception_ptr broken = m_channels.flushFurther([this] { return laneFailure(); }))
        closeNow(broken);
}
