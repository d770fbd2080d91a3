// Typed paths, hidden and filtered entries, and the local pane's file commands. The local
// commands run on the main thread: they are single file system calls.
#include "state/Store.h"

#include "model/RemoteItem.h"
#include "model/RemoteName.h"
#include "state/Dialogs.h"
#include "state/Selection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A typed local path: "~" is the home folder; a relative path is taken
// from the current folder.
QString localPath(const QString& typed, const QString& current)
{
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QDir(current).absoluteFilePath(path));
}

} // namespace

void Store::openLocalPath(const QString& path)
{
    const QString folder = localPath(path, m_localURL.toLocalFile());
    if (!QFileInfo(folder).isDir()) {
        flash(QStringLiteral("没有这个文件夹：") + path);
        return;
    }
    setLocalURL(QUrl::fromLocalFile(folder));
    refreshLocal();
}

void Store::openRemotePath(const QString& path)
{
    if (!connected())
        return;
    const QString folder = path.startsWith(QLatin1Char('/')) ? path : RemoteItem::join(m_remotePath, path);
    runRemoteCommand(QStringLiteral("进入 ") + remoteName::display(folder), m_session.cd(folder));
}

void Store::toggleLocalHiddenShown()
{
    m_localHiddenShown = !m_localHiddenShown;
    Q_EMIT hiddenShownChanged();
    // A hidden entry leaves the selection too: no command acts on a row
    // that is not shown.
    refreshLocal();
}

void Store::toggleRemoteHiddenShown()
{
    m_remoteHiddenShown = !m_remoteHiddenShown;
    Q_EMIT hiddenShownChanged();
    arrangeRemote();
}

void Store::changeFilter(NameFilter& field, const QString& text, void (Store::*arrange)())
{
    if (text == field.text())
        return;
    field = NameFilter(text);
    // A row the filter hides leaves the selection, as a hidden entry does.
    (this->*arrange)();
}

void Store::setLocalFilter(const QString& text)
{
    changeFilter(m_localFilter, text, &Store::arrangeLocal);
}

void Store::setRemoteFilter(const QString& text)
{
    changeFilter(m_remoteFilter, text, &Store::arrangeRemote);
}

void Store::makeLocalFolder()
{
    const auto name = askName(QStringLiteral("新建本地文件夹"), QStringLiteral("文件夹名"), QString());
    if (!name)
        return;
    const QString folder = m_localURL.toLocalFile();
    if (!QDir(folder).mkdir(*name))
        flash(QStringLiteral("无法新建文件夹 ") + *name);
    refreshLocal();
}

void Store::renameLocal()
{
    const LocalItem* target = firstSelected(m_localItems, m_localSelection);
    if (!target)
        return;
    const LocalItem item = *target; // the dialog may outlive the listing
    const auto to = askName(QStringLiteral("重命名"), QStringLiteral("新名称"), item.name);
    if (!to || *to == item.name)
        return;
    const QString destination = QFileInfo(item.path).dir().filePath(*to);
    if (QFileInfo::exists(destination) || !QFile::rename(item.path, destination))
        flash(QStringLiteral("无法重命名 ") + item.name);
    else
        setLocalSelection(renamedIn(m_localSelection, item.path, destination)); // stays selected
    refreshLocal();
}

void Store::trashLocal()
{
    const QList<LocalItem> chosen = selectedEntries(m_localItems, m_localSelection);
    if (chosen.isEmpty())
        return;
    const QString what = chosen.size() == 1 ? chosen.constFirst().name
                                            : QString::number(chosen.size()) + QStringLiteral(" 项");
    if (!m_dialogs.confirm(QStringLiteral("把 ") + what + QStringLiteral(" 移到回收站？"),
                           QStringLiteral("移到回收站")))
        return;
    for (const LocalItem& item : chosen) {
        if (!QFile::moveToTrash(item.path)) {
            flash(QStringLiteral("无法移到回收站：") + item.name);
            break;
        }
    }
    refreshLocal();
}
