/*
 * Builds the pane for the remote folder and ties it to Store, which holds the listing, selection,
 * sort and connection state. User actions go from buttons, keys, menu and drops into Store calls;
 * Store's change signals come back to refill the table model, pull the selection and run redraw,
 * which derives the path, summary, hint and button states afresh. The menu and activation handlers
 * get a set of ids from the table and look the entries up in the store's current listing, so ids
 * that have gone from it are ignored there.
 */
#include "ui/panes/RemotePane.h"

#include "model/EntrySummary.h"
#include "model/RemoteName.h"
#include "state/Store.h"
#include "ui/panes/DragData.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/EntryTableModel.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/FirstEntry.h"
#include "ui/panes/OptionalColumns.h"
#include "ui/panes/PaneKeys.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/SelectionSync.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>

namespace {

BarButton* button(const QString& title, std::function<void()> action,
                  BarButton::Role role = BarButton::Role::none)
{
    return new BarButton(title, role, false, std::move(action));
}

} // namespace

// The buttons are made in the initializer list because FilePane takes them in the body. Their
// actions hold a reference to the store, which must therefore outlive the pane.
RemotePane::RemotePane(Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_hint(new QLabel),
      m_connect(button(QStringLiteral("连接"), [&store] { store.connect(); })),
      m_disconnect(button(QStringLiteral("断开"), [&store] { store.disconnect(); })),
      m_download(button(QStringLiteral("下载"), [&store] { store.downloadSelected(); })),
      m_makeFolder(button(QStringLiteral("新建文件夹"), [&store] { store.makeRemoteFolder(); })),
      m_rename(button(QStringLiteral("重命名"), [&store] { store.renameRemote(); })),
      m_delete(button(
          QStringLiteral("删除"), [&store] { store.deleteRemote(); }, BarButton::Role::destructive))
{
    auto* model = new EntryTableModel(this);
    // Fills the table with what the store has already; later listings come through
    // remoteItemsChanged.
    model->setEntries(store.remoteItems());
    auto* table = new EntryTable(model);
    // Not kept in a member: the table becomes its parent and deletes it.
    new OptionalColumns(table, QStringLiteral("pelinor.remoteColumns"));
    auto* sync = new SelectionSync(
        table, [&store] { return store.remoteSelection(); },
        [&store](const QSet<QString>& ids) { store.setRemoteSelection(ids); });

    // The hint lies over the table, which stays visible (and clickable) under it.
    auto* body = new QWidget;
    auto* stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(table, 0, 0);
    // Same grid cell as the table, so the two overlap instead of sharing the space.
    stack->addWidget(m_hint, 0, 0, Qt::AlignCenter);
    m_hint->setFont(Theme::title());
    Theme::setTextColour(m_hint, Theme::muted());
    // Clicks and drops on the hint's area reach the table under it.
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_pane = new FilePane(
        QStringLiteral("远程"), [&store] { store.remoteUp(); }, [&store] { store.refreshRemote(); },
        {m_connect, m_disconnect, m_download, m_makeFolder, m_rename, m_delete}, body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane);
    m_pane->addFilter([&store](const QString& text) { store.setRemoteFilter(text); });
    // A filter is for the folder of one site: 断开 or another site ends it.
    QObject::connect(&store, &Store::connectedChanged, this, [this] { m_pane->closeFilter(); });
    QObject::connect(m_pane, &FilePane::pathEntered, this,
                     [&store](const QString& path) { store.openRemotePath(path); });

    addPaneKey(this, {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)},
               [&store] { store.remoteUp(); });
    // Keys work whatever state the buttons are in, so this one checks the connection itself.
    addPaneKey(this, {QKeySequence(Qt::Key_F5)}, [&store] {
        if (store.connected())
            store.refreshRemote();
    });
    addPaneKey(this, {QKeySequence(Qt::Key_F2)}, [&store] { store.renameRemote(); });
    addPaneKey(this, {QKeySequence(Qt::Key_F4)}, [this, &store] { edit(store.remoteSelection()); });
    addPaneKey(this, {QKeySequence(Qt::Key_Delete)}, [&store] { store.deleteRemote(); });
    addPaneKey(this, {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)},
               [&store] { store.showRemoteProperties(); });
    addPaneKey(this, {QKeySequence(Qt::CTRL | Qt::Key_L)}, [this, &store] {
        if (store.connected())
            m_pane->editPath();
    });

    // The sort lives in the store: a header click goes to setRemoteSort, and sortChanged brings
    // the result back to the table, as it does when the sort is changed elsewhere.
    table->showSort(store.remoteSort());
    QObject::connect(table, &EntryTable::sortChosen, &store, &Store::setRemoteSort);
    QObject::connect(&store, &Store::sortChanged, table,
                     [table, &store] { table->showSort(store.remoteSort()); });

    QObject::connect(&store, &Store::remoteItemsChanged, model,
                     [model, &store] { model->setEntries(store.remoteItems()); });
    // Only the direction from store to table is wired here; the two functions given to
    // SelectionSync above read and write the store's selection.
    QObject::connect(&store, &Store::remoteSelectionChanged, sync, &SelectionSync::pull);
    // redraw reads its inputs from the store, so a new input there needs its change signal in this
    // list, or the pane shows a stale state.
    for (auto changed : {&Store::connectedChanged, &Store::connectingChanged, &Store::busyChanged,
                         &Store::sitesChanged, &Store::selectedSiteIDChanged, &Store::remotePathChanged,
                         &Store::remoteItemsChanged, &Store::remoteSelectionChanged})
        QObject::connect(&store, changed, this, &RemotePane::redraw);
    // Local files and folders dropped here (from the local pane or the
    // desktop) are uploaded into the folder row under the cursor, or into
    // the pane's folder.
    table->takeDrops(DragData::localItemsType, [&store](const QMimeData& data, const QString& folder) {
        // An empty folder means that no folder row was hit, so the files go to the current remote
        // path.
        store.uploadEntries(DragData::localPaths(data), folder.isEmpty() ? store.remotePath() : folder);
    });
    QObject::connect(table, &EntryTable::menuRequested, this, &RemotePane::showMenu);
    QObject::connect(table, &EntryTable::rowsActivated, this, &RemotePane::activate);
    // The signals tell of later changes only; this call sets the first state.
    redraw();
}

// Tells whether at least one selected path is in the current listing. With /a and /b selected, a
// listing of /b and /c gives true, one of /c alone gives false; an empty selection gives false
// without a search.
bool RemotePane::listedEntrySelected() const
{
    const QSet<QString>& selection = m_store.remoteSelection();
    const QList<RemoteItem>& items = m_store.remoteItems();
    return !selection.isEmpty() && std::any_of(items.begin(), items.end(), [&](const RemoteItem& item) {
        return selection.contains(item.path);
    });
}

void RemotePane::redraw()
{
    const bool connected = m_store.connected();
    const QString& chosen = m_store.selectedSiteID();
    const QList<Site>& sites = m_store.sites();
    // An id alone is not enough: it must still belong to a site in the list, so a leftover id of a
    // removed site keeps "连接" disabled.
    const bool siteChosen =
        !chosen.isEmpty() &&
        std::any_of(sites.begin(), sites.end(), [&](const Site& site) { return site.id == chosen; });

    m_pane->setPath(connected ? remoteName::display(m_store.remotePath()) : QStringLiteral("未连接"));
    const QList<RemoteItem>& items = m_store.remoteItems();
    m_pane->setSummary(connected ? EntrySummary::text(EntrySummary::of(items),
                                                      EntrySummary::of(items, &m_store.remoteSelection()))
                                 : QString());
    m_hint->setVisible(!connected);
    // A first start has no site to choose yet: the hint says how to make one.
    m_hint->setText(sites.isEmpty() ? QStringLiteral("先新建一个站点（Ctrl+N）")
                                    : QStringLiteral("选左侧站点后点连接"));
    // A connect under way can be given up, before any credential is sent.
    const bool linked = connected || m_store.connecting();
    // The two buttons take turns, and one of them is visible at a time. While connecting,
    // connected is still false but linked is true, so "断开" already shows and can be pressed.
    m_connect->setVisible(!linked);
    m_connect->setEnabled(siteChosen && !m_store.busy());
    m_disconnect->setVisible(linked);
    m_disconnect->setEnabled(true);
    m_makeFolder->setEnabled(connected);
    // Needs a connection as well, since a selection or listing may remain in the store without
    // one.
    const bool entryChosen = connected && listedEntrySelected();
    m_download->setEnabled(entryChosen);
    m_rename->setEnabled(entryChosen);
    m_delete->setEnabled(entryChosen);
}

void RemotePane::showMenu(const QSet<QString>& ids, const QPoint& globalPos)
{
    // popup returns at once, so the menu lives on the heap, deletes itself when closed, and its
    // actions keep their own copy of ids. Rename, delete and properties take no ids: they act on
    // the store's selection at the time of the click.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("打开"), this, [this, ids] { open(ids); });
    // May be null when none of the ids is listed, which leaves "编辑" disabled. The pointer is used
    // only while the menu is built and must not be captured, since the listing can change while
    // the menu is open.
    const RemoteItem* first = firstEntry(m_store.remoteItems(), ids);
    menu->addAction(QStringLiteral("编辑"), this, [this, ids] { edit(ids); })
        ->setEnabled(first && !first->isDir);
    menu->addAction(QStringLiteral("下载"), this, [this, ids] { download(ids); });
    menu->addAction(QStringLiteral("重命名"), this, [this] { m_store.renameRemote(); });
    menu->addAction(QStringLiteral("删除"), this, [this] { m_store.deleteRemote(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("属性"), this, [this] { m_store.showRemoteProperties(); });
    menu->popup(globalPos);
}

// Chooses between two store calls by whether the ids include a folder. For /a.txt alone
// downloadSelected runs, which works from the store's selection; for /a.txt together with the
// folder /docs, both paths go to downloadEntries with the current local folder as target.
void RemotePane::download(const QSet<QString>& ids)
{
    // Folders are copied whole; without one, the menu downloads the selected
    // files as the button does.
    if (!holdsFolder(m_store.remoteItems(), ids)) {
        m_store.downloadSelected();
        return;
    }
    QStringList paths(ids.cbegin(), ids.cend());
    // A QSet has no fixed order; sorting makes the order of the copies the same each time.
    paths.sort();
    m_store.downloadEntries(paths, m_store.localURL().toLocalFile());
}

void RemotePane::open(const QSet<QString>& ids)
{
    // A folder is entered; a file is opened in the desktop's application
    // and its saves are uploaded, as "编辑" does.
    if (const RemoteItem* found = firstEntry(m_store.remoteItems(), ids)) {
        const RemoteItem item = *found; // the listing is replaced while opening
        if (item.isDir)
            m_store.openRemote(item);
        else
            m_store.editRemote(item);
    }
}

// Also reached by F4, where the menu's disabled state gives no protection, so folders and an empty
// selection are turned away here.
void RemotePane::edit(const QSet<QString>& ids)
{
    const RemoteItem* found = firstEntry(m_store.remoteItems(), ids);
    if (found && !found->isDir)
        m_store.editRemote(*found);
}

// Unlike open, this queues a file for download instead of opening it for editing; folders are
// entered in both.
void RemotePane::activate(const QSet<QString>& ids)
{
    const RemoteItem* found = firstEntry(m_store.remoteItems(), ids);
    if (!found)
        return;
    // A copy, for the same reason as in open: entering a folder replaces the listing that found
    // points into.
    const RemoteItem item = *found;
    if (item.isDir)
        m_store.openRemote(item);
    else
        m_store.enqueueDownload(item);
}
