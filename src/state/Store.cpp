/*
 * Builds and tears down Store, keeps its sites, selection, local folder and sort orders in
 * QSettings, and runs its toasts. The setters compare, assign and then emit, so an equal value
 * stays silent, while the constructor and loadSites write fields directly. A folder listing is
 * kept whole, then arranged by hidden flag, sort and filter into the rows shown, and the pane's
 * selection is cut down to those rows. Toasts carry a running number, by which a timer can tell
 * whether its own toast is still the current one.
 */
#include "state/Store.h"

#include "state/Dialogs.h"
#include "state/Selection.h"
#include "state/StoreGate.h"
#include "state/editing/Editing.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {

constexpr auto sitesKey = "pelinor.sites";
// Where a stored site list that cannot be read is kept before a save
// replaces it.
constexpr auto unreadableSitesKey = "pelinor.sites.unreadable";
constexpr auto selectedKey = "pelinor.selected";
constexpr auto localRootKey = "pelinor.localRoot";
constexpr auto localSortKey = "pelinor.sort.local";
constexpr auto remoteSortKey = "pelinor.sort.remote";
// Off: connections keep the system's congestion control instead of BBR.
constexpr auto bbrKey = "pelinor.network.bbr";
constexpr int toastMilliseconds = 2400;
constexpr int actionToastMilliseconds = 6000; // time to reach its button
constexpr int localRelistMilliseconds = 250;

// QSettings can be neither copied nor moved, so the temporary has to be returned directly; a named
// local would not compile.
QSettings settings()
{
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The stored site list; an empty value is an empty list, anything that is
// not a list of valid sites gives nullopt.
std::optional<QList<Site>> readSites(const QByteArray& bytes)
{
    // A first start has no stored value, which arrives here as empty bytes and must not count as
    // unreadable.
    if (bytes.isEmpty())
        return QList<Site>();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray())
        return std::nullopt;
    QList<Site> sites;
    for (const QJsonValue value : doc.array()) {
        const std::optional<Site> site = Site::fromJson(value);
        // One invalid site rejects the whole list, so loadSites keeps the original bytes instead
        // of quietly dropping that site at the next save.
        if (!site)
            return std::nullopt;
        sites.append(*site);
    }
    return sites;
}

QUrl defaultLocalFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists())
        return QUrl::fromLocalFile(downloads);
    return QUrl::fromLocalFile(QDir::homePath());
}

// Assigns and announces only a real change.
template <typename T, typename Signal> void assign(Store* store, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    // The field changes before the signal, so a slot that reads the getter sees the new value.
    field = value;
    Q_EMIT(store->*changed)();
}

} // namespace

Store::Store(Dialogs& dialogs, const QString& knownHostsPath, const SshConfigFiles& sshConfig, Clock& clock,
             QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_clock(clock), m_status(QStringLiteral("未连接")),
      m_remotePath(QStringLiteral(".")), m_draft(Site::fresh()), m_gate(std::make_shared<StoreGate>(this)),
      m_queueSaving(QFileInfo(settings().fileName()).absolutePath() + QStringLiteral("/pelinor-queue.json"),
                    [this] { return encodedQueue(); })
{
    m_localRelist.setSingleShot(true);
    m_localRelist.setInterval(localRelistMilliseconds);
    QObject::connect(&m_localRelist, &QTimer::timeout, this, [this] {
        // The flag is lowered before the call, so a request that raises it again during the call
        // is not lost.
        if (std::exchange(m_localRelistAgain, false))
            relistLocalAfterDownload();
    });
    setUpTransferControl();
    setUpSession(knownHostsPath, sshConfig);
    m_session.setPreferBbr(settings().value(key(bbrKey), true).toBool());
    setUpSavedQueue();
    // Copies opened for editing by a run that crashed.
    QThreadPool::globalInstance()->start([] { EditFolder::removeLeftovers(); });
    // The default stands only until a stored folder replaces it below; refreshLocal comes last
    // because folder and sort orders must be settled before the first listing.
    m_localURL = defaultLocalFolder();
    loadSites();
    const QVariant root = settings().value(key(localRootKey));
    if (root.isValid())
        m_localURL = QUrl::fromLocalFile(root.toString());
    m_localSort = EntrySort::fromText(settings().value(key(localSortKey)).toString());
    m_remoteSort = EntrySort::fromText(settings().value(key(remoteSortKey)).toString());
    refreshLocal();
}

Store::~Store()
{
    // Running copies stop first and leave their partial files, which the
    // queue written down last tells the next start about.
    m_session.closeAll();
    m_queueSaving.last();
    // Closed in the body, while the members still exist; their destruction begins only after it.
    m_gate->close();
}

void Store::loadSites()
{
    QSettings stored = settings();
    const QByteArray bytes = stored.value(key(sitesKey)).toByteArray();
    std::optional<QList<Site>> sites = readSites(bytes);
    if (!sites) {
        // Every site is lost if the next save writes over it: keep it.
        stored.setValue(key(unreadableSitesKey), bytes);
        flash(QStringLiteral("站点列表无法读取，已另存为 %1").arg(key(unreadableSitesKey)));
        // An empty list takes the place of the unreadable one, so the dereference below has a
        // value.
        sites.emplace();
    }
    m_sites = *sites;
    const QVariant selected = stored.value(key(selectedKey));
    if (selected.isValid())
        m_selectedSiteID = selected.toString();
    else if (!m_sites.isEmpty())
        m_selectedSiteID = m_sites.first().id;
}

void Store::saveSites()
{
    QJsonArray array;
    for (const Site& site : std::as_const(m_sites))
        array.append(site.toJson());
    QSettings stored = settings();
    stored.setValue(key(sitesKey), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Having no site selected is not remembered: without this key, loadSites picks the first site
    // at the next start.
    if (m_selectedSiteID.isEmpty())
        stored.remove(key(selectedKey));
    else
        stored.setValue(key(selectedKey), m_selectedSiteID);
    stored.setValue(key(localRootKey), m_localURL.toLocalFile());
    stored.sync();
}

void Store::flash(const QString& text)
{
    flash(text, QString(), {});
}

void Store::flash(const QString& text, const QString& action, std::function<void()> run)
{
    // Both comparisons need the old toast, so they come before the fields change. setToast is
    // silent when the text is equal; if only the button differs, the signal is sent by hand.
    // Either way one change gives one toastChanged, with the new action already in place.
    const bool sameText = text == m_toast.text;
    const bool actionChanged = action != m_toast.action;
    m_toast.action = action;
    m_toast.run = std::move(run);
    setToast(text);
    if (sameText && actionChanged)
        Q_EMIT toastChanged();
    // Each toast outdates the timers before it. With plain toasts at 0 and 1000 ms, the timer
    // firing at 2400 finds a newer number and does nothing; the second one clears the toast at
    // 3400.
    const qint64 id = ++m_toast.shown;
    m_clock.after(action.isEmpty() ? toastMilliseconds : actionToastMilliseconds, this, [this, id] {
        if (m_toast.shown == id)
            endToast();
    });
}

void Store::endToast()
{
    // The action goes before the text, since setToast sends the signal and its listeners should
    // find no button left.
    m_toast.action.clear();
    m_toast.run = {};
    setToast(QString());
}

void Store::runToastAction()
{
    // Taken out first because endToast empties m_toast.run. The call itself comes last, so a toast
    // shown by run is not cleared here.
    const std::function<void()> run = std::move(m_toast.run);
    ++m_toast.shown; // no timer of an earlier toast clears what run shows
    endToast();
    if (run)
        run();
}

// A view that writes back the value it was just told about ends in assign without another signal,
// so two-way bindings do not loop.
void Store::setSelectedSiteID(const QString& id)
{
    assign(this, m_selectedSiteID, id, &Store::selectedSiteIDChanged);
}
void Store::setLocalSelection(const QSet<QString>& s)
{
    assign(this, m_localSelection, s, &Store::localSelectionChanged);
}
void Store::setRemoteSelection(const QSet<QString>& s)
{
    assign(this, m_remoteSelection, s, &Store::remoteSelectionChanged);
}
void Store::setShowSiteEditor(bool show)
{
    assign(this, m_showSiteEditor, show, &Store::showSiteEditorChanged);
}
void Store::setDraft(const Site& draft)
{
    assign(this, m_draft, draft, &Store::draftChanged);
}
void Store::setDraftPassword(const QString& pw)
{
    assign(this, m_draftPassword, pw, &Store::draftPasswordChanged);
}
void Store::setSites(const QList<Site>& sites)
{
    assign(this, m_sites, sites, &Store::sitesChanged);
}
void Store::setBusy(bool busy)
{
    assign(this, m_busy, busy, &Store::busyChanged);
}
void Store::setStatus(const QString& status)
{
    assign(this, m_status, status, &Store::statusChanged);
}
void Store::setToast(const QString& toast)
{
    assign(this, m_toast.text, toast, &Store::toastChanged);
}
void Store::setLocalURL(const QUrl& url)
{
    assign(this, m_localURL, url, &Store::localURLChanged);
}
void Store::showLocalListing(const QList<LocalItem>& listed)
{
    // The full listing stays, so a new sort, filter or hidden setting can be applied without
    // reading the folder again.
    m_localListing = listed;
    arrangeLocal();
}
void Store::showRemoteListing(const QList<RemoteItem>& listed)
{
    m_remoteListing = listed;
    arrangeRemote();
}
void Store::arrangeLocal()
{
    assign(this, m_localItems,
           arrangedEntries(m_localListing, m_localHiddenShown, m_localSort, m_localFilter),
           &Store::localItemsChanged);
    // Pruned against the rows shown, so commands do not act on entries the user cannot see. With a
    // and b selected and a filter that leaves only b, the selection becomes b; lifting the filter
    // brings a back unselected.
    setLocalSelection(prunedSelection(m_localSelection, m_localItems));
}
void Store::arrangeRemote()
{
    assign(this, m_remoteItems,
           arrangedEntries(m_remoteListing, m_remoteHiddenShown, m_remoteSort, m_remoteFilter),
           &Store::remoteItemsChanged);
    setRemoteSelection(prunedSelection(m_remoteSelection, m_remoteItems));
}
void Store::changeSort(EntrySort& field, const EntrySort& sort, const char* settingsKey,
                       void (Store::*arrange)())
{
    if (sort == field)
        return;
    // The order is stored at once, without waiting for saveSites. sortChanged goes out before the
    // rows are arranged, so its listeners still find them in the old order.
    field = sort;
    settings().setValue(key(settingsKey), sort.toText());
    Q_EMIT sortChanged();
    (this->*arrange)();
}
void Store::setLocalSort(const EntrySort& sort)
{
    changeSort(m_localSort, sort, localSortKey, &Store::arrangeLocal);
}
void Store::setRemoteSort(const EntrySort& sort)
{
    changeSort(m_remoteSort, sort, remoteSortKey, &Store::arrangeRemote);
}
void Store::setRemotePath(const QString& path)
{
    assign(this, m_remotePath, path, &Store::remotePathChanged);
}
void Store::setEditingExisting(bool editing)
{
    assign(this, m_editingExisting, editing, &Store::editingExistingChanged);
}
