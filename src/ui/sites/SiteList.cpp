/*
 * Shows the saved sites in a list with an add button below, and turns clicks, menus and shortcuts
 * into calls on Store. The list model holds a copy of the store's sites and the connected site's
 * id, both renewed from the store's signals, while SelectionSync carries the selected id in both
 * directions. Bookmark menus are built by fillBookmarks for two callers: the context menu, which
 * uses the row clicked, and the shortcut, which uses the site from currentSiteID.
 */
#include "ui/sites/SiteList.h"

#include "state/Store.h"
#include "ui/sites/SiteListModel.h"
#include "ui/sites/SiteRowDelegate.h"
#include "ui/sites/SpeedLimitDialog.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/RightClickGuard.h"
#include "ui/widgets/SelectionSync.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

SiteList::SiteList(Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_list(new QListView), m_model(new SiteListModel(this))
{
    m_model->setSites(store.sites());
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SiteRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFont(Theme::body());
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    RightClickGuard::install(m_list);
    // The store knows one id and SelectionSync works with sets, so these functions convert: an
    // empty id becomes an empty set and back. Taking the first element is enough, because the list
    // allows a single selection.
    auto* sync = new SelectionSync(
        m_list,
        [&store] {
            const QString& id = store.selectedSiteID();
            return id.isEmpty() ? QSet<QString>() : QSet<QString>{id};
        },
        [&store](const QSet<QString>& ids) {
            store.setSelectedSiteID(ids.isEmpty() ? QString() : *ids.constBegin());
        });

    auto* bar = new QWidget;
    Theme::fill(bar, Theme::raised());
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 12, 12, 12);
    m_add = new BarButton(QStringLiteral("添加站点"), BarButton::Role::none, true,
                          [&store] { store.beginNewSite(); });
    barLayout->addWidget(m_add);
    barLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(bar);

    // The connected id is given to the model again along with each new list of sites.
    QObject::connect(&store, &Store::sitesChanged, m_model, [this] {
        m_model->setSites(m_store.sites());
        m_model->setConnectedID(m_store.connectedSiteID());
    });
    QObject::connect(&store, &Store::selectedSiteIDChanged, sync, &SelectionSync::pull);
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this, &SiteList::showMenu);

    // Connects to the site of the row clicked, without going through the selected id.
    QObject::connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_store.connectTo(m_model->site(index.row()));
    });
    // A QShortcut works by default wherever the focus is in the window, so these keys are not
    // limited to the list.
    auto* bookmarks = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    QObject::connect(bookmarks, &QShortcut::activated, this, &SiteList::showBookmarks);
    auto* addBookmark = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    QObject::connect(addBookmark, &QShortcut::activated, this, [this] {
        if (const QString id = currentSiteID(); !id.isEmpty())
            m_store.addBookmark(id, QString());
    });
    // The first value is set by hand, as connectedChanged only reports later changes.
    m_model->setConnectedID(store.connectedSiteID());
    QObject::connect(&store, &Store::connectedChanged, m_model,
                     [this] { m_model->setConnectedID(m_store.connectedSiteID()); });
}

QList<QWidget*> SiteList::focusChain() const
{
    return {m_list, m_add};
}

void SiteList::showMenu(const QPoint& pos)
{
    const QModelIndex index = m_list->indexAt(pos);
    // A click below the last row hits no site and opens no menu.
    if (!index.isValid())
        return;
    // Copied, because the menu stays open after this method returns and a row number could by then
    // stand for another site.
    const Site site = m_model->site(index.row());
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("编辑"), this, [this, site] { m_store.beginEditSite(site); });
    menu->addAction(QStringLiteral("删除"), this, [this, site] { m_store.removeSiteUndoably(site); });
    menu->addSeparator();
    fillBookmarks(menu->addMenu(QStringLiteral("书签")), site);
    menu->addAction(QStringLiteral("限速…"), this,
                    [this, site] { SpeedLimitDialog::openOver(this, m_store, site.id); });
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}

// Adds one action per bookmark, then a separator if there were any, then the action that adds one.
// The actions capture the id and bookmark by value, so site need only live until this returns.
void SiteList::fillBookmarks(QMenu* menu, const Site& site)
{
    for (const Bookmark& mark : site.bookmarks) {
        QAction* open =
            menu->addAction(mark.name, this, [this, id = site.id, mark] { m_store.openBookmark(id, mark); });
        open->setToolTip(mark.localPath + QStringLiteral(" ↔ ") + mark.remotePath);
    }
    if (!site.bookmarks.isEmpty())
        menu->addSeparator();
    menu->addAction(QStringLiteral("添加当前文件夹"), this,
                    [this, id = site.id] { m_store.addBookmark(id, QString()); });
}

// The connection wins over the selection: connected to A with B selected, the shortcuts work on
// A's bookmarks. The selected id may be empty.
QString SiteList::currentSiteID() const
{
    return m_store.connected() ? m_store.connectedSiteID() : m_store.selectedSiteID();
}

void SiteList::showBookmarks()
{
    const QString id = currentSiteID();
    const QList<Site>& sites = m_store.sites();
    const auto site = std::find_if(sites.cbegin(), sites.cend(), [&id](const Site& s) { return s.id == id; });
    // Covers both no site at all and an id that is no longer in the list; past this point the
    // iterator can be dereferenced.
    if (id.isEmpty() || site == sites.cend()) {
        m_store.flash(QStringLiteral("先选一个站点"));
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillBookmarks(menu, *site);
    // The position in the store's list serves as the model's row, which holds as long as the model
    // keeps the sites in the store's order. Without a valid rectangle for the row, the menu opens
    // at the list's top left corner.
    const QRect row = m_list->visualRect(m_model->index(int(site - sites.cbegin()), 0));
    menu->popup(m_list->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint()));
}
