// Remote files opened for editing in the desktop's application: the download
// into a private folder, the watch on each copy, and each save uploaded back,
// asking first when someone else changed the remote file meanwhile.
#include "state/Store.h"

#include "model/PermissionChange.h"
#include "model/RemoteName.h"
#include "state/Continuation.h"
#include "state/Dialogs.h"
#include "state/editing/Editing.h"
#include "state/folders/ConflictPlan.h"

#include <QFile>
#include <QtConcurrent>

namespace {

constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The answer as the question's button says it, for the log.
QString editConflictChoice(EditConflictAnswer answer)
{
    switch (answer) {
    case EditConflictAnswer::overwrite:
        return QStringLiteral("覆盖");
    case EditConflictAnswer::saveCopy:
        return QStringLiteral("另存为副本");
    case EditConflictAnswer::cancel:
        break;
    }
    return QStringLiteral("取消");
}

} // namespace

void Store::editRemote(const RemoteItem& item)
{
    if (!connected()) {
        flash(QStringLiteral("还没有连接"));
        return;
    }
    if (item.isDir)
        return;
    if (m_editing) {
        // A file already open is opened again once it is there.
        for (auto it = m_editing->files.cbegin(); it != m_editing->files.cend(); ++it) {
            if (it->remotePath == item.path) {
                if (it->isOpen())
                    Q_EMIT fileToOpen(it.key());
                return;
            }
        }
    } else {
        m_editing = std::make_unique<Editing>();
        QObject::connect(&m_editing->watch, &EditWatch::touched, this, &Store::checkEdit);
    }
    QString file;
    try {
        file = m_editing->folder.place(item.displayName());
    } catch (const APIFailure& error) {
        flash(error.message());
        return;
    }
    m_editing->files.insert(file, EditedFile(item.path, item));
    // What the server has now is what a later save compares with, so it is
    // asked for before the download starts: a change in between counts as
    // someone else's.
    onFinished(
        m_session.stat(item.path), this,
        [this, file, item](const std::optional<RemoteItem>& now) {
            if (!now || now->isDir)
                dropEdit(file, QStringLiteral("没有这个文件：") + remoteName::display(item.path));
            else
                downloadEdit(file, item, *now);
        },
        [this, file](const QString& error) { dropEdit(file, error); });
}

void Store::downloadEdit(const QString& file, const RemoteItem& item, const RemoteItem& now)
{
    EditedFile* edit = editAt(file);
    if (!edit)
        return;
    edit->remote = now;
    startOrder({TransferKind::download, item.displayName(), item.path, file, now.size},
               [this, file](bool failed) {
                   if (failed) {
                       dropEdit(file, {}); // the job's row says why
                       return;
                   }
                   onFinished(
                       QtConcurrent::run([file] { return LocalContent::read(file); }), this,
                       [this, file](const LocalContent& content) {
                           EditedFile* edit = editAt(file);
                           if (!edit)
                               return;
                           edit->opened(content);
                           m_editing->watch.add(file);
                           Q_EMIT fileToOpen(file);
                       },
                       [this, file](const QString& error) { dropEdit(file, error); });
               });
}

void Store::dropEdit(const QString& file, const QString& error)
{
    if (!error.isEmpty())
        flash(error);
    if (m_editing)
        m_editing->files.remove(file);
}

int Store::unsavedEdits() const
{
    if (!m_editing)
        return 0;
    int unsaved = 0;
    for (auto it = m_editing->files.cbegin(); it != m_editing->files.cend(); ++it) {
        // A save the watch has not reported yet counts as well.
        if (it->isOpen() &&
            (it->phase() != EditPhase::synced || LocalStamp::of(it.key()) != it->synced.stamp))
            ++unsaved;
    }
    return unsaved;
}

EditedFile* Store::editAt(const QString& file)
{
    if (!m_editing)
        return nullptr;
    const auto found = m_editing->files.find(file);
    return found == m_editing->files.end() ? nullptr : &*found;
}

void Store::checkEdit(const QString& file)
{
    EditedFile* edit = editAt(file);
    // Missing: between an editor's steps; the folder's watch reports the new file.
    if (!edit || !edit->beginCheck(LocalStamp::of(file)))
        return;
    // A file renamed over the copy came with the editor's mode.
    QFile::setPermissions(file, ownerReadWrite);
    onFinished(
        QtConcurrent::run([file] { return LocalContent::read(file); }), this,
        [this, file](const LocalContent& content) { compareEdit(file, content); },
        [this, file](const QString& error) {
            m_log.add(error);
            editChecked(file, false);
        });
}

void Store::compareEdit(const QString& file, const LocalContent& content)
{
    EditedFile* edit = editAt(file);
    if (!edit)
        return;
    // Saved again unchanged: nothing to upload.
    if (content.hash == edit->synced.hash) {
        edit->synced = content;
        editChecked(file, true);
        return;
    }
    onFinished(
        m_session.stat(edit->remotePath), this,
        [this, file, content](const std::optional<RemoteItem>& now) { saveEdit(file, content, now); },
        [this, file](const QString& error) {
            flash(error);
            editChecked(file, false);
        });
}

void Store::saveEdit(const QString& file, const LocalContent& content, const std::optional<RemoteItem>& now)
{
    const EditedFile* edit = editAt(file);
    if (!edit)
        return;
    if (!edit->remoteChanged(now)) {
        uploadEdit(file, content, edit->remotePath);
        return;
    }
    const QString remotePath = edit->remotePath;
    // Asked on the main thread; the session may end while the question is open.
    const EditConflictAnswer answer = m_dialogs.resolveEditConflict(remoteName::display(remotePath));
    m_log.add(QStringLiteral("保存 %1 时服务器上的文件已被改动，选择：%2")
                  .arg(remoteName::display(remotePath), editConflictChoice(answer)));
    if (!editAt(file))
        return;
    switch (answer) {
    case EditConflictAnswer::overwrite:
        uploadEdit(file, content, remotePath);
        break;
    case EditConflictAnswer::saveCopy:
        saveEditCopy(file, content, 1);
        break;
    case EditConflictAnswer::cancel:
        editChecked(file, false);
        break;
    }
}

void Store::saveEditCopy(const QString& file, const LocalContent& content, int n)
{
    const EditedFile* edit = editAt(file);
    if (!edit)
        return;
    const QString to = copyName(edit->remotePath, n);
    onFinished(
        m_session.stat(to), this,
        [this, file, content, n, to](const std::optional<RemoteItem>& there) {
            if (there)
                saveEditCopy(file, content, n + 1);
            else
                uploadEdit(file, content, to);
        },
        [this, file](const QString& error) {
            flash(error);
            editChecked(file, false);
        });
}

void Store::uploadEdit(const QString& file, const LocalContent& content, const QString& to)
{
    // A copy saved beside the file gets the file's mode, not the private copy's 0600.
    const EditedFile* edit = editAt(file);
    const std::optional<quint32> mode =
        edit && to != edit->remotePath ? edit->remote.permissions : std::nullopt;
    const auto uploaded = [this, file, content, to](const std::optional<RemoteItem>& now) {
        // Later saves go where this one went (a copy, after "另存为副本").
        if (EditedFile* edit = editAt(file)) {
            edit->remotePath = to;
            if (now)
                edit->remote = *now;
            edit->synced = content;
        }
        editChecked(file, true);
    };
    startOrder(
        {TransferKind::upload, remoteName::display(RemoteItem::nameOf(to)), file, to, content.stamp.size},
        [this, file, to, mode, uploaded](bool failed) {
            relistAfterUpload();
            if (failed) {
                editChecked(file, false);
                return;
            }
            // What the server has now is what the next save compares
            // with; without it, the next save asks.
            const auto restat = [this, to, uploaded] {
                onFinished(m_session.stat(to), this, uploaded,
                           [uploaded](const QString&) { uploaded(std::nullopt); });
            };
            if (!mode) {
                restat();
                return;
            }
            RemoteItem copy;
            copy.name = RemoteItem::nameOf(to);
            copy.path = to;
            onFinished(
                m_session.changePermissions(copy, PermissionChange{*mode, std::nullopt, std::nullopt}, {}),
                this, [restat](int) { restat(); },
                [this, restat](const QString& error) {
                    m_log.add(error);
                    restat();
                });
        });
}

void Store::editChecked(const QString& file, bool onServer)
{
    EditedFile* edit = editAt(file);
    if (edit && edit->endCheck(onServer))
        checkEdit(file);
}

void Store::endEdits()
{
    m_editing.reset();
}
