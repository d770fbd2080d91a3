/*
 * Joins one file pane to Store: buttons, keys, drops and menu entries call Store, and the rows,
 * path and summary follow the signals it sends back. The constructor also fills each of these once
 * itself, since signals tell only of later changes. Opening and activating look ids up in Store's
 * current listing, whereas renaming, trashing and properties pass no ids and leave the choice to
 * Store.
 */
#include "ui/panes/LocalPane.h"

#include "model/EntrySummary.h"
#include "state/Store.h"
#include "ui/panes/DragData.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/EntryTableModel.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/FirstEntry.h"
#include "ui/panes/OptionalColumns.h"
#include "ui/panes/PaneKeys.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/SelectionSync.h"

#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>

LocalPane::LocalPane(Store& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    auto* model = new EntryTableModel(this);
    model->setEntries(store.localItems());
    auto* table = new EntryTable(model);
    new OptionalColumns(table, QStringLiteral("pelinor.localColumns"));
    auto* sync = new SelectionSync(
        table, [&store] { return store.localSelection(); },
        [&store](const QSet<QString>& ids) { store.setLocalSelection(ids); });

    // Kept as a member because redraw enables and disables it.
    m_upload = new BarButton(QStringLiteral("上传"), BarButton::Role::none, false,
                             [&store] { store.uploadSelected(); });
    auto* choose = new BarButton(QStringLiteral("选择目录"), BarButton::Role::none, true,
                                 [&store] { store.chooseLocalRoot(); });
    m_pane = new FilePane(
        QStringLiteral("本地"), [&store] { store.localUp(); }, [&store] { store.refreshLocal(); },
        {choose, m_upload}, table);
    // The text goes to Store; the pane itself hides no rows.
    m_pane->addFilter([&store](const QString& text) { store.setLocalFilter(text); });
    QObject::connect(m_pane, &FilePane::pathEntered, this,
                     [&store](const QString& path) { store.openLocalPath(path); });

    addPaneKey(this, {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)},
               [&store] { store.localUp(); });
    addPaneKey(this, {QKeySequence(Qt::Key_F5)}, [&store] { store.refreshLocal(); });
    addPaneKey(this, {QKeySequence(Qt::Key_F2)}, [&store] { store.renameLocal(); });
    addPaneKey(this, {QKeySequence(Qt::Key_Delete)}, [&store] { store.trashLocal(); });
    // Return and the keypad's Enter are different keys in Qt, so both are listed.
    addPaneKey(this, {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)},
               [&store] { store.showLocalProperties(); });
    addPaneKey(this, {QKeySequence(Qt::CTRL | Qt::Key_L)}, [this] { m_pane->editPath(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane);

    table->showSort(store.localSort());
    // A header click only asks Store for another order. The arrow is set from localSort once
    // sortChanged comes back, so it shows the order Store really holds.
    QObject::connect(table, &EntryTable::sortChosen, &store, &Store::setLocalSort);
    QObject::connect(&store, &Store::sortChanged, table,
                     [table, &store] { table->showSort(store.localSort()); });
    QObject::connect(&store, &Store::localItemsChanged, model,
                     [model, &store] { model->setEntries(store.localItems()); });
    QObject::connect(&store, &Store::localSelectionChanged, sync, &SelectionSync::pull);
    // Joins two summaries of the same listing, one of it all and one given the selection, so it
    // has to run when either changes. It reads Store and not the model, and so does not depend on
    // the model being refilled first.
    const auto summarize = [this] {
        const QList<LocalItem>& items = m_store.localItems();
        m_pane->setSummary(
            EntrySummary::text(EntrySummary::of(items), EntrySummary::of(items, &m_store.localSelection())));
    };
    QObject::connect(&store, &Store::localItemsChanged, this, summarize);
    QObject::connect(&store, &Store::localSelectionChanged, this, summarize);
    summarize();
    // redraw uses the folder, the connection and the selection, and this and the next two
    // connections cover a change in each.
    QObject::connect(&store, &Store::localURLChanged, this, &LocalPane::redraw);
    QObject::connect(&store, &Store::connectedChanged, this, &LocalPane::redraw);
    QObject::connect(&store, &Store::localSelectionChanged, this, &LocalPane::redraw);
    // Remote entries dropped here are downloaded into the folder row under
    // the cursor, or into the pane's folder.
    table->takeDrops(DragData::remoteItemsType, [&store](const QMimeData& data, const QString& folder) {
        // An empty folder means the drop hit no folder row, so the download goes to the folder the
        // pane shows. Otherwise the row's id is used as the destination path.
        store.downloadEntries(DragData::remotePaths(data),
                              folder.isEmpty() ? store.localURL().toLocalFile() : folder);
    });
    QObject::connect(table, &EntryTable::menuRequested, this, &LocalPane::showMenu);
    QObject::connect(table, &EntryTable::rowsActivated, this, &LocalPane::activate);
    redraw();
}

void LocalPane::redraw()
{
    m_pane->setPath(m_store.localURL().toLocalFile());
    // The selection holds only listed entries (Store prunes it with each listing).
    m_upload->setEnabled(m_store.connected() && !m_store.localSelection().isEmpty());
}

void LocalPane::showMenu(const QSet<QString>& ids, const QPoint& globalPos)
{
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu must outlive this method; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // ids is captured by value, as the action runs after this method has returned. A menu opened
    // on blank space has no ids, and open then does nothing.
    menu->addAction(QStringLiteral("打开"), this, [this, ids] { open(ids); });
    QAction* uploadAction = menu->addAction(QStringLiteral("上传"), this, [this, ids] { upload(ids); });
    // Decided when the menu opens; a later change of the connection does not alter an open menu.
    uploadAction->setEnabled(m_store.connected());
    menu->addSeparator();
    menu->addAction(QStringLiteral("新建文件夹"), this, [this] { m_store.makeLocalFolder(); });
    QAction* rename = menu->addAction(QStringLiteral("重命名"), this, [this] { m_store.renameLocal(); });
    QAction* trash = menu->addAction(QStringLiteral("移到回收站"), this, [this] { m_store.trashLocal(); });
    menu->addSeparator();
    QAction* properties =
        menu->addAction(QStringLiteral("属性"), this, [this] { m_store.showLocalProperties(); });
    // These three act on Store's selection, so an empty selection disables them even when ids
    // names a row.
    for (QAction* action : {rename, trash, properties})
        action->setEnabled(!m_store.localSelection().isEmpty());
    menu->popup(globalPos);
}

void LocalPane::upload(const QSet<QString>& ids)
{
    // Folders are copied whole; without one, the menu uploads the selected
    // files as the button does.
    if (!holdsFolder(m_store.localItems(), ids)) {
        m_store.uploadSelected();
        return;
    }
    QStringList paths(ids.cbegin(), ids.cend());
    // A QSet has no fixed order, so sorting makes the same set of entries go to Store in the same
    // order each time.
    paths.sort();
    m_store.uploadEntries(paths, m_store.remotePath());
}

void LocalPane::open(const QSet<QString>& ids)
{
    // Of several entries only the first in display order is opened. Ids no longer in the listing
    // are passed over.
    if (const LocalItem* found = firstEntry(m_store.localItems(), ids)) {
        const LocalItem item = *found; // the listing is replaced while opening
        m_store.openLocal(item);
    }
}

void LocalPane::activate(const QSet<QString>& ids)
{
    const LocalItem* found = firstEntry(m_store.localItems(), ids);
    // Nothing is found when ids is empty or its entries have left the listing since the event.
    if (!found)
        return;
    // Copied as in open, because found points into Store's own list, which can be replaced during
    // the calls below.
    const LocalItem item = *found;
    // A double-click or Return thus enters a folder but queues a file for upload, while the menu's
    // 打开 hands files to openLocal too.
    if (item.isDir)
        m_store.openLocal(item);
    else
        m_store.enqueueUpload(item);
}
