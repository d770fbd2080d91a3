// An entry's properties ("属性") and its permissions: remote ones set with
// SETSTAT through the session, local ones with chmod on the thread pool.
#include "state/Store.h"

#include "model/RemoteName.h"
#include "remote/TransferCancel.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/Selection.h"
#include "state/StoreGate.h"
#include "state/local/LocalPermissions.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// The owner's or group's name, else its number, else nothing.
QString ownerText(const QString& name, std::optional<quint32> id)
{
    // id is tested for being set, not for its value, so an owner without a name and with number 0
    // is shown as "0".
    if (!name.isEmpty() || !id)
        return name;
    return QString::number(*id);
}

// Fills the dialog's copy of the entry. Its name, path and link target are in display form, so
// they are for reading only; showRemoteProperties passes the item itself to the session.
EntryProperties propertiesOf(const RemoteItem& item)
{
    EntryProperties properties;
    properties.name = item.displayName();
    properties.path = remoteName::display(item.path);
    properties.remote = true;
    properties.isDir = item.isDir;
    properties.isLink = item.isLink;
    properties.linkTarget = item.displayLinkTarget();
    properties.size = item.size;
    properties.modified = item.modified;
    properties.owner = ownerText(item.owner, item.uid);
    properties.group = ownerText(item.group, item.gid);
    properties.permissions = item.permissions;
    return properties;
}

QString changedText(int count)
{
    return QStringLiteral("已修改 %1 项的权限").arg(count);
}

} // namespace

// Asks for the new permissions in a dialog, then runs the change as a remote command. The progress
// callback, the session and the closing toast share one TransferCancel.
void Store::showRemoteProperties()
{
    // Having no connection is treated like having no selection: nothing opens.
    const RemoteItem* target = connected() ? firstSelected(m_remoteItems, m_remoteSelection) : nullptr;
    if (!target)
        return;
    const RemoteItem item = *target; // the dialog may outlive the listing
    const std::optional<PermissionChange> change = m_dialogs.askProperties(propertiesOf(item));
    if (!change || change->isEmpty())
        return;
    // The progress toast's "停止" leaves the entries not reached yet as they are.
    const auto stop = std::make_shared<TransferCancel>();
    const TransferProgress progress = m_gate->progress([stop](Store& store, qint64 done, qint64 total) {
        const QString text = QStringLiteral("正在修改权限：%1 / %2").arg(done).arg(total);
        // A report can still come in after the stop; it shows the count without offering the
        // button again.
        if (stop->cancelled())
            store.flash(text);
        else
            store.flash(text, QStringLiteral("停止"), [stop] { stop->cancel(); });
    });
    // Written on the connection's thread before the step finishes, read after.
    auto changed = std::make_shared<int>(0);
    // The count is put aside in changed because runRemoteCommand is given a QFuture<void>, which
    // carries no result.
    QFuture<void> step =
        m_session.changePermissions(item, *change, progress, stop).then([changed](int count) {
            *changed = count;
        });
    runRemoteCommand(QStringLiteral("修改权限 ") + remoteName::display(item.path), step,
                     [this, changed, stop] {
                         // A stopped change can end here too, so the text depends on stop and
                         // still tells how many entries were changed.
                         flash(stop->cancelled() ? QStringLiteral("已停止，已修改 %1 项的权限").arg(*changed)
                                                 : changedText(*changed));
                     });
}

// Reads the properties on the thread pool and opens the dialog once they are there.
// QtConcurrent::run copies the path, so the listing may change meanwhile; an error is only
// flashed.
void Store::showLocalProperties()
{
    const LocalItem* target = firstSelected(m_localItems, m_localSelection);
    if (!target)
        return;
    onFinished(
        QtConcurrent::run(&localProperties, target->path), this,
        [this](const EntryProperties& properties) { askLocalPermissions(properties); },
        [this](const QString& error) { flash(error); });
}

// Second half of showLocalProperties: asks, then changes the permissions in another thread pool
// task. A closed dialog and an empty change both end it without touching the file.
void Store::askLocalPermissions(const EntryProperties& properties)
{
    const std::optional<PermissionChange> change = m_dialogs.askProperties(properties);
    if (!change || change->isEmpty())
        return;
    // Built before the task starts, so that success and failure are logged under the same words.
    const QString what = QStringLiteral("修改权限 ") + properties.path;
    onFinished(
        QtConcurrent::run(&changeLocalPermissions, properties.path, *change), this,
        [this, what](int count) {
            m_log.add(what + QStringLiteral("：完成"));
            flash(changedText(count));
        },
        [this, what](const QString& error) {
            m_log.addFailure(what, error);
            flash(error);
        });
}
