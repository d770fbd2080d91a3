// Remote navigation and file commands. Each runs its session step, then lists
// the remote folder again; any failure becomes a toast.
#include "state/Store.h"

#include "model/RemoteName.h"
#include "model/TypedName.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/Selection.h"

void Store::runRemoteCommand(const QString& what, QFuture<void> step, std::function<void()> done,
                             std::function<void()> listed)
{
    setBusy(true);
    onFinished(
        step, this,
        [this, what, done = std::move(done), listed = std::move(listed)] {
            m_log.add(what + QStringLiteral("：完成"));
            if (done)
                done();
            reloadRemote(
                [this, listed] {
                    if (listed)
                        listed();
                    setBusy(false);
                },
                [this](const QString& error) { commandFailed(error); });
        },
        [this, what](const QString& error) {
            m_log.addFailure(what, error);
            commandFailed(error);
        });
}

void Store::commandFailed(const QString& error)
{
    flash(error);
    setBusy(false);
}

std::optional<QString> Store::askName(const QString& message, const QString& placeholder,
                                      const QString& initial)
{
    const auto answer = m_dialogs.prompt(message, placeholder, initial);
    if (!answer)
        return std::nullopt;
    const QString name = answer->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // A typed name is one entry of the folder shown, never a path.
    if (const std::optional<QString> problem = typedName::problem(name)) {
        flash(*problem);
        return std::nullopt;
    }
    return name;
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
    // The folder left is the one selected in its parent, as file managers do.
    runRemoteCommand(QStringLiteral("返回上一级"), m_session.cdup(), {}, [this, from = m_remotePath] {
        if (isListed(m_remoteItems, from))
            setRemoteSelection({from});
    });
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
    // Copies: the dialog may outlive the listing.
    const QList<RemoteItem> items = selectedEntries(m_remoteItems, m_remoteSelection);
    if (items.isEmpty())
        return;
    if (items.size() == 1) {
        const RemoteItem& item = items.constFirst();
        if (!m_dialogs.confirm(QStringLiteral("删除 ") + item.displayName() + QStringLiteral("？"),
                               QStringLiteral("删除")))
            return;
        runRemoteCommand(QStringLiteral("删除 ") + remoteName::display(item.path), m_session.remove(item));
        return;
    }
    if (!m_dialogs.confirm(QStringLiteral("删除 %1 项？").arg(items.size()), QStringLiteral("删除")))
        return;

    // All removes are sent at once; each is logged as a single delete is.
    // Once the last has answered, the first failure shows with how many
    // others failed too, and the folder is listed again.
    struct Outcome {
        qsizetype waiting = 0;
        qsizetype failed = 0;
        QString firstError;
    };
    const auto outcome = std::make_shared<Outcome>();
    outcome->waiting = items.size();
    setBusy(true);
    const auto answered = [this, outcome] {
        if (--outcome->waiting > 0)
            return;
        if (outcome->failed > 1)
            flash(outcome->firstError + QStringLiteral("；另有 %1 项也未能删除").arg(outcome->failed - 1));
        else if (outcome->failed == 1)
            flash(outcome->firstError);
        reloadRemote([this] { setBusy(false); }, [this](const QString& error) { commandFailed(error); });
    };
    for (const RemoteItem& item : items) {
        const QString what = QStringLiteral("删除 ") + remoteName::display(item.path);
        onFinished(
            m_session.remove(item), this,
            [this, what, answered] {
                m_log.add(what + QStringLiteral("：完成"));
                answered();
            },
            [this, what, outcome, answered](const QString& error) {
                m_log.addFailure(what, error);
                if (outcome->failed++ == 0)
                    outcome->firstError = error;
                answered();
            });
    }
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
