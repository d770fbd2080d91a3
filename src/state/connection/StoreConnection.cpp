// Connection lifecycle: connecting to the selected site, listing the remote
// folder into Store, refreshing it and disconnecting.
#include "state/Store.h"

#include "model/RemoteName.h"
#include "remote/KeychainStore.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"

#include <QtConcurrent>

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
    m_log.add(QStringLiteral("连接 ") + site.username + QLatin1Char('@') + site.endpoint());
    m_connectingSiteID = site.id;

    // A connect replaces whatever link the user was waiting to get back.
    stopReconnecting(QStringLiteral("连接已断开"));
    logIn(
        site, [this, site](const QString& notice) { showConnected(site, notice); },
        [this](const std::exception_ptr& failure) {
            const QString error = describeFailure(failure);
            m_log.add(QStringLiteral("连接失败：") + error);
            m_connectingSiteID.clear();
            setConnected(false);
            setStatus(error);
            flash(error);
            setBusy(false);
        });
}

void Store::logIn(const Site& site, const std::function<void(const QString& notice)>& connected,
                  const std::function<void(const std::exception_ptr& error)>& failed)
{
    // A disconnect meanwhile gives this attempt up: its outcome is dropped.
    const quint64 attempt = ++m_connectAttempt;
    const auto current = [this, attempt] { return attempt == m_connectAttempt; };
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

LoginQuestions Store::loginQuestions(const std::shared_ptr<Gate>& gate)
{
    // Called on the connecting thread, which waits while the main thread
    // asks the user, as for host keys; without Store the answer is "cancel".
    using Question = std::function<std::optional<QString>(Dialogs&)>;
    const auto ask = [gate](const Question& question) {
        Store* store = nullptr;
        {
            std::lock_guard lock(gate->mutex);
            store = gate->store;
        }
        std::optional<QString> answer;
        if (store) {
            QMetaObject::invokeMethod(
                store, [store, &question, &answer] { answer = question(store->m_dialogs); },
                Qt::BlockingQueuedConnection);
        }
        return answer;
    };
    LoginQuestions questions;
    questions.passphrase = [ask](const QString& keyPath) {
        return ask([&keyPath](Dialogs& dialogs) { return dialogs.keyPassphrase(keyPath); });
    };
    questions.prompt = [ask](const LoginPrompt& prompt) {
        return ask([&prompt](Dialogs& dialogs) { return dialogs.answerLoginPrompt(prompt); });
    };
    return questions;
}

void Store::showConnected(const Site& site, const QString& notice)
{
    m_connectingSiteID.clear();
    m_connectedSiteID = site.id;
    endEdits(); // those of an earlier session
    setConnected(true);
    dropStrays();
    const quint64 attempt = m_connectAttempt;
    const auto withNotice = [notice](const QString& text) {
        return notice.isEmpty() ? text : text + QStringLiteral("；") + notice;
    };
    if (!notice.isEmpty())
        m_log.add(notice);
    reloadRemote(
        [this, site, withNotice, attempt] {
            if (attempt != m_connectAttempt)
                return;
            setStatus(withNotice(QStringLiteral("已连接 ") + site.displayName()));
            m_log.add(QStringLiteral("已连接 ") + site.displayName());
            flash(QStringLiteral("已连接"));
            setBusy(false);
        },
        [this, withNotice, attempt](const QString& error) {
            if (attempt != m_connectAttempt)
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
    if (!m_connected)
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
    setConnected(false);
    showRemoteListing({});
    setRemotePath(QStringLiteral("."));
    setRemoteSelection({});
    setStatus(status);
    flash(toast);
}

void Store::disconnect()
{
    // A connection still being made, or being made again, is given up.
    ++m_connectAttempt;
    stopReconnecting(QStringLiteral("连接已断开"));
    m_connectingSiteID.clear();
    setBusy(false);
    m_log.add(QStringLiteral("断开连接"));
    endEdits();
    const auto closed = [this] { showDisconnected(QStringLiteral("未连接"), QStringLiteral("已断开")); };
    // Closing never fails; whatever the session reports, the remote side is cleared.
    onFinished(m_session.disconnect(), this, closed, [closed](const QString&) { closed(); });
}
