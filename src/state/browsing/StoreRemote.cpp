// Remote navigation and file commands. Each runs its session step, then lists
// the remote folder again; any failure becomes a toast.
#include "state/Store.h"

#include "model/RemoteName.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/Selection.h"

void Store::runRemoteCommand(const QString& what, QFuture<void> step, std::function<void()> done)
{
    setBusy(true);
    const auto failed = [this](const QString& error) {
        flash(error);
        setBusy(false);
    };
    onFinished(
        step, this,
        [this, what, failed, done = std::move(done)] {
            m_log.add(what + QStringLiteral("：完成"));
            if (done)
                done();
            reloadRemote([this] { setBusy(false); }, failed);
        },
        [this, what, failed](const QString& error) {
            m_log.add(what + QStringLiteral(" 失败：") + error);
            failed(error);
        });
}

std::optional<QString> Store::askName(const QString& message, const QString& placeholder,
                                      const QString& initial)
{
    const auto answer = m_dialogs.prompt(message, placeholder, initial);
    if (!answer)
        return std::nullopt;
    const QString name = answer->trimmed();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

void Store::openRemote(const RemoteItem& item)
{
    if (!item.isDir)
        return;
    runRemoteCommand(QStringLiteral("进入 ") + remoteName::display(item.path), m_session.cd(item));
}

void Store::remoteUp()
{
    if (!connected())
        return;
    runRemoteCommand(QStringLiteral("返回上一级"), m_session.cdup());
}

void Store::makeRemoteFolder()
{
    if (!connected())
        return;
    const auto name = askName(QStringLiteral("新建远程文件夹"), QStringLiteral("文件夹名"), QString());
    if (!name)
        return;
    runRemoteCommand(QStringLiteral("新建文件夹 ") + *name, m_session.mkdir(*name));
}

void Store::deleteRemote()
{
    if (!connected())
        return;
    const RemoteItem* target = firstSelected(m_remoteItems, m_remoteSelection);
    if (!target)
        return;
    const RemoteItem item = *target; // the dialog may outlive the listing
    if (!m_dialogs.confirm(QStringLiteral("删除 ") + item.displayName() + QStringLiteral("？"),
                           QStringLiteral("删除")))
        return;
    runRemoteCommand(QStringLiteral("删除 ") + remoteName::display(item.path), m_session.remove(item));
}

void Store::renameRemote()
{
    if (!connected())
        return;
    const RemoteItem* target = firstSelected(m_remoteItems, m_remoteSelection);
    if (!target)
        return;
    const RemoteItem item = *target; // the dialog may outlive the listing
    const auto to = askName(QStringLiteral("重命名"), QStringLiteral("新名称"), item.displayName());
    if (!to || *to == item.displayName())
        return;
    // The entry stays selected under its new name.
    const QString renamed = RemoteItem::join(RemoteItem::folderOf(item.path), *to);
    runRemoteCommand(QStringLiteral("重命名 ") + remoteName::display(item.path) + QStringLiteral(" 为 ") +
                         *to,
                     m_session.rename(item, *to), [this, from = item.path, renamed] {
                         setRemoteSelection(renamedIn(m_remoteSelection, from, renamed));
                     });
}
