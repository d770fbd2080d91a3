// Connection lifecycle: the session's questions and reports, connecting to
// the selected site, listing the remote folder into Store, refreshing it and
// disconnecting.
#include "state/Store.h"

#include "model/RemoteName.h"
#include "remote/KeychainStore.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/StoreGate.h"

#include <QtConcurrent>
#include <algorithm>

void Store::connect()
{
    const auto selected = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                       [this](const Site& s) { return s.id == m_selectedSiteID; });
    if (m_selectedSiteID.isEmpty() || selected == m_sites.cend()) {
        flash(QStringLiteral("先选一个站点"));
        return;
    }
    // A copy: the signals emitted below may edit the site list while this attempt goes on.
    const Site site = *selected; // NOLINT(performance-unnecessary-copy-initialization)
    setBusy(true);
    setStatus(QStringLiteral("正在连接 ") + site.endpoint() + QStringLiteral("…"));
    // A connect replaces whatever link the user was waiting to get back.
    if (setLink(LinkState::Phase::connecting, site) == LinkState::Phase::reconnecting)
        failWaiting(QStringLiteral("连接已断开"));
    logIn(
        site, [this, site](const QString& notice) { showConnected(site, notice); },
        [this](const std::exception_ptr& failure) {
            const QString error = describeFailure(failure);
            setLink(LinkState::Phase::disconnected, {}, error);
            setStatus(error);
            flash(error);
            setBusy(false);
        });
}

void Store::connectTo(const Site& site)
{
    if (busy())
        return;
    if (!connected()) {
        setSelectedSiteID(site.id);
        connect();
        return;
    }
    const QString& openID = connectedSiteID();
    const auto open =
        std::find_if(m_sites.cbegin(), m_sites.cend(), [&openID](const Site& s) { return s.id == openID; });
    const QString openName = open == m_sites.cend() ? QString() : open->displayName();
    if (site.id == openID)
        flash(QStringLiteral("已连接到 ") + openName);
    else
        flash(QStringLiteral("已连接到 %1，先断开再连接 %2").arg(openName, site.displayName()),
              QStringLiteral("断开"), [this] { disconnect(); });
}

void Store::logIn(const Site& site, const std::function<void(const QString& notice)>& connected,
                  const std::function<void(const std::exception_ptr& error)>& failed)
{
    // A newer connect or a disconnect meanwhile gives this attempt up: its
    // outcome is dropped.
    const auto current = [this, attempt = m_link.attempt] { return attempt == m_link.attempt; };
    const auto fail = [current, failed](const std::exception_ptr& error) {
        if (current())
            failed(error);
    };
    // The keyring is asked off the main thread: it may be slow to answer.
    onFinished(
        QtConcurrent::run([id = site.id] { return KeychainStore::password(id); }), this,
        [this, site, current, connected, fail](const QString& password) {
            if (!current())
                return;
            m_session.setSpeedLimits(speedLimits());
            onFinished(
                m_session.connect(site, password), this,
                [current, connected](const QString& notice) {
                    if (current())
                        connected(notice);
                },
                fail);
        },
        fail);
}

void Store::setUpSession(const QString& knownHostsPath, const SshConfigFiles& sshConfig)
{
    m_session.setKnownHostsPath(knownHostsPath);
    m_session.setSshConfigFiles(sshConfig);
    // Host keys, passphrases and login prompts are asked on the connecting
    // thread, which waits while the main thread asks the user. Without Store
    // the key counts as not trusted, and the answer to the others is "cancel".
    m_session.setHostKeyQuestion([gate = m_gate](const HostKeyInfo& key) {
        bool trusted = false;
        gate->wait([&key, &trusted](Store& store) { trusted = store.m_dialogs.trustHostKey(key); });
        return trusted;
    });
    using Question = std::function<std::optional<QString>(Dialogs&)>;
    const auto ask = [gate = m_gate](const Question& question) {
        std::optional<QString> answer;
        gate->wait([&question, &answer](Store& store) { answer = question(store.m_dialogs); });
        return answer;
    };
    LoginQuestions questions;
    questions.passphrase = [ask](const QString& keyPath) {
        return ask([&keyPath](Dialogs& dialogs) { return dialogs.keyPassphrase(keyPath); });
    };
    questions.prompt = [ask](const LoginPrompt& prompt) {
        return ask([&prompt](Dialogs& dialogs) { return dialogs.answerLoginPrompt(prompt); });
    };
    m_session.setLoginQuestions(questions);
    // How each connection checked its host key and logged in.
    m_session.setNotes([gate = m_gate](const QString& line) {
        gate->post([line](Store& store) { store.m_log.add(line); });
    });
    // Called on the connection's thread as it ends, before its copies fail:
    // the copies then find Store already reconnecting.
    m_session.setConnectionLost([gate = m_gate](const QString& why, bool dropped) {
        gate->post([why, dropped](Store& store) { store.linkLost(why, dropped); });
    });
}

void Store::showConnected(const Site& site, const QString& notice)
{
    endEdits(); // those of an earlier session
    if (!notice.isEmpty())
        m_log.add(notice);
    setLink(LinkState::Phase::connected, site);
    dropStrays();
    const quint64 attempt = m_link.attempt;
    const auto withNotice = [notice](const QString& text) {
        return notice.isEmpty() ? text : text + QStringLiteral("；") + notice;
    };
    reloadRemote(
        [this, site, withNotice, attempt] {
            if (attempt != m_link.attempt)
                return;
            setStatus(withNotice(QStringLiteral("已连接 ") + site.displayName()));
            flash(QStringLiteral("已连接"));
            setBusy(false);
        },
        [this, withNotice, attempt](const QString& error) {
            if (attempt != m_link.attempt)
                return;
            const QString text = QStringLiteral("已登录，列表失败：") + error;
            setStatus(withNotice(text));
            flash(text);
            setBusy(false);
        });
}

void Store::reloadRemote(std::function<void()> done, std::function<void(const QString&)> failed)
{
    onFinished(
        m_session.list(), this,
        [this, done = std::move(done)](const RemoteListing& listing) {
            m_log.add(QStringLiteral("列出 %1（%2 项）")
                          .arg(remoteName::display(listing.path))
                          .arg(listing.items.size()));
            setRemotePath(listing.path);
            showRemoteListing(listing.items);
            done();
        },
        [this, failed = std::move(failed)](const QString& error) {
            m_log.add(QStringLiteral("列出文件夹失败：") + error);
            failed(error);
        });
}

void Store::refreshRemote()
{
    if (!connected())
        return;
    setBusy(true);
    reloadRemote([this] { setBusy(false); },
                 [this](const QString& error) {
                     flash(error);
                     setBusy(false);
                 });
}

void Store::showDisconnected(const QString& status, const QString& toast)
{
    showRemoteListing({});
    setRemotePath(QStringLiteral("."));
    setRemoteSelection({});
    setStatus(status);
    flash(toast);
}

void Store::disconnect()
{
    // A connection still being made, or being made again, is given up.
    if (setLink(LinkState::Phase::closing) == LinkState::Phase::reconnecting)
        failWaiting(QStringLiteral("连接已断开"));
    setBusy(false);
    endEdits();
    // Closing never fails; whatever the session reports, the remote side is
    // cleared, unless a connect begun meanwhile has the window by then.
    const auto closed = [this] {
        if (m_link.phase != LinkState::Phase::closing)
            return;
        setLink(LinkState::Phase::disconnected);
        showDisconnected(QStringLiteral("未连接"), QStringLiteral("已断开"));
    };
    onFinished(m_session.disconnect(), this, closed, [closed](const QString&) { closed(); });
}
