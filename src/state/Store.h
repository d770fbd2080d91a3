#pragma once

#include "model/EntrySort.h"
#include "model/LocalItem.h"
#include "model/NameFilter.h"
#include "model/RemoteItem.h"
#include "model/Site.h"
#include "model/TransferJob.h"
#include "remote/SFTPSession.h"
#include "state/ActivityLog.h"
#include "state/Clock.h"
#include "state/EntryProperties.h"
#include "state/ToastMessage.h"
#include "state/connection/LinkState.h"
#include "state/saved/QueueSaving.h"
#include "state/transfers/StartPacer.h"
#include "state/transfers/TransferControl.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Dialogs;
struct Editing;
class EditedFile;
struct FolderCopy;
struct LocalContent;
struct PlannedCopy;
struct SavedCopy;
class StoreGate;

// The application's single state object: everything the window shows and every user action. It lives
// on the main thread; network work runs in the session and its results are written back here.
class Store final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Site> sites READ sites NOTIFY sitesChanged)
    Q_PROPERTY(
        QString selectedSiteID READ selectedSiteID WRITE setSelectedSiteID NOTIFY selectedSiteIDChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(QUrl localURL READ localURL NOTIFY localURLChanged)
    Q_PROPERTY(QList<LocalItem> localItems READ localItems NOTIFY localItemsChanged)
    Q_PROPERTY(
        QSet<QString> localSelection READ localSelection WRITE setLocalSelection NOTIFY localSelectionChanged)
    Q_PROPERTY(QString remotePath READ remotePath NOTIFY remotePathChanged)
    Q_PROPERTY(QList<RemoteItem> remoteItems READ remoteItems NOTIFY remoteItemsChanged)
    Q_PROPERTY(QSet<QString> remoteSelection READ remoteSelection WRITE setRemoteSelection NOTIFY
                   remoteSelectionChanged)
    Q_PROPERTY(QList<TransferJob> transfers READ transfers NOTIFY transfersChanged)
    Q_PROPERTY(QString transferSummary READ transferSummary NOTIFY transferSummaryChanged)
    Q_PROPERTY(bool showSiteEditor READ showSiteEditor WRITE setShowSiteEditor NOTIFY showSiteEditorChanged)
    Q_PROPERTY(Site draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString draftPassword READ draftPassword WRITE setDraftPassword NOTIFY draftPasswordChanged)
    Q_PROPERTY(bool editingExisting READ editingExisting NOTIFY editingExistingChanged)

public:
    // Restores the saved sites and local folder and lists it. Nothing connects. knownHostsPath (host
    // keys) and sshConfig name OpenSSH's files, empty: the user's and the system's. Timers go by clock.
    explicit Store(Dialogs& dialogs, const QString& knownHostsPath = {}, const SshConfigFiles& sshConfig = {},
                   Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~Store() override;
    Q_DISABLE_COPY_MOVE(Store)

    const QList<Site>& sites() const { return m_sites; }
    const QString& selectedSiteID() const { return m_selectedSiteID; } // empty: none
    bool connected() const { return !m_link.shownSiteID.isEmpty(); }   // also while reconnecting
    bool connecting() const { return m_link.phase == LinkState::Phase::connecting; } // the user's connect
    bool busy() const { return m_busy; }
    const QString& status() const { return m_status; }
    const QString& toast() const { return m_toast.text; } // empty: no toast
    // The title of the toast's one button ("撤销"); empty when it has none.
    const QString& toastAction() const { return m_toast.action; }
    const QUrl& localURL() const { return m_localURL; }
    const QList<LocalItem>& localItems() const { return m_localItems; }
    const QSet<QString>& localSelection() const { return m_localSelection; }
    const QString& remotePath() const { return m_remotePath; }
    const QList<RemoteItem>& remoteItems() const { return m_remoteItems; }
    const QSet<QString>& remoteSelection() const { return m_remoteSelection; }
    const QList<TransferJob>& transfers() const { return m_transfers; }
    bool showSiteEditor() const { return m_showSiteEditor; }
    const Site& draft() const { return m_draft; }
    const QString& draftPassword() const { return m_draftPassword; }
    bool editingExisting() const { return m_editingExisting; }
    const QString& connectedSiteID() const { return m_link.shownSiteID; } // empty: not connected
    // Whether names beginning with a dot are listed: at first not in the local pane, in the remote pane.
    bool localHiddenShown() const { return m_localHiddenShown; }
    // What the connection and the user's commands did, for the log window.
    ActivityLog& log() { return m_log; }
    bool remoteHiddenShown() const { return m_remoteHiddenShown; }
    // The order each pane shows its entries in (as localItems and remoteItems are), kept in the settings.
    const EntrySort& localSort() const { return m_localSort; }
    const EntrySort& remoteSort() const { return m_remoteSort; }

    // The two-way fields the views write.
    void setSelectedSiteID(const QString& id);
    void setLocalSelection(const QSet<QString>& selection);
    void setRemoteSelection(const QSet<QString>& selection);
    void setShowSiteEditor(bool show);
    void setDraft(const Site& draft);
    void setDraftPassword(const QString& password);
    void setLocalSort(const EntrySort& sort);
    void setRemoteSort(const EntrySort& sort);

    void flash(const QString& text); // a toast that clears itself 2.4 s after the latest call
    void runToastAction();           // runs the toast's action, if it has one, and the toast goes
    void saveSites();

    void refreshLocal(); // StoreLocal.cpp: local browsing
    void localUp();
    void chooseLocalRoot();
    void openLocal(const LocalItem& item);
    // StoreBrowsing.cpp: typed paths, hidden entries, local file commands.
    void openLocalPath(const QString& path);
    void openRemotePath(const QString& path);
    // Shows or hides the entries beginning with a dot in one pane.
    void toggleLocalHiddenShown();
    void toggleRemoteHiddenShown();
    // Each pane's filter (NameFilter): unmatched rows leave localItems / remoteItems and the selection.
    const QString& localFilter() const { return m_localFilter.text(); }
    void setLocalFilter(const QString& text);
    void setRemoteFilter(const QString& text);
    void makeLocalFolder();
    void renameLocal();
    void trashLocal(); // moves the selected entries to the desktop's trash

    void beginNewSite(); // StoreSites.cpp: site management
    void beginEditSite(const Site& site);
    void saveDraft();
    void removeSite(const Site& site); // at once; a connection to it (open or being made) is closed first
    // removeSite, with "撤销" in the toast: the site back with its password.
    void removeSiteUndoably(const Site& site);

    // StoreProperties.cpp: the first selected entry's properties ("属性"), its permissions changed as the
    // user answers (for a folder, maybe what is inside too); progress and the outcome show as toasts.
    void showLocalProperties();
    void showRemoteProperties();

    void connect(); // StoreConnection.cpp
    // Selects the site and connects; while another is connected, a toast says which and offers "断开".
    void connectTo(const Site& site);
    void disconnect();
    void refreshRemote();
    // Lists the working folder and shows it, then calls done, or failed with the error's description.
    void reloadRemote(std::function<void()> done, std::function<void(const QString&)> failed);

    void openRemote(const RemoteItem& item); // StoreRemote.cpp: remote commands
    void remoteUp();
    void makeRemoteFolder();
    void deleteRemote();
    void renameRemote();

    void uploadSelected(); // StoreTransfers.cpp: transfers
    void downloadSelected();
    void enqueueUpload(const LocalItem& item);
    void enqueueDownload(const RemoteItem& item);
    // StoreFolders.cpp: drops and folder transfers. Each entry (a file, or a folder with everything below
    // it; links skipped) is copied into the folder given; files already there are asked about once per drop.
    void uploadEntries(const QStringList& localPaths, const QString& remoteFolder);
    void downloadEntries(const QStringList& remotePaths, const QString& localFolder);

    // StoreTransferControl.cpp: stopping, repeating, continuing and clearing jobs; speeds.
    void cancelTransfer(const QString& id); // a running job stops and ends failed with "已取消"
    // A failed job runs again as a new job, in its row: same source, destination and direction.
    void retryTransfer(const QString& id);
    void continueTransfer(const QString& id); // a paused job goes on (its own row) once connected to its site
    bool canCancel(const QString& id) const;
    bool canRetry(const QString& id) const;
    bool canContinue(const QString& id) const;
    void clearCompleted();           // removes the jobs that are done from the list
    int unfinishedTransfers() const; // copying, or waiting for their turn or for the link (not paused)
    // "3 个任务进行中 · 38.2 MB/s" while jobs run; empty otherwise.
    const QString& transferSummary() const { return m_control.summary; }
    // StoreBookmarks.cpp: a site's named pairs of a local and a remote folder (Site::bookmarks). Opening one
    // enters its local folder and, when connected to its site, its remote one; adding keeps the current pair.
    void openBookmark(const QString& siteID, const Bookmark& bookmark);
    void addBookmark(const QString& siteID, const QString& name);
    // StoreSpeedLimits.cpp: a site's own limits or, for an empty siteID, every site's (kept in the settings);
    // the lower applies. speedLimits(): the connected site's, in force now, also for copies under way.
    SpeedLimits speedLimitsOf(const QString& siteID) const;
    void setSpeedLimits(const QString& siteID, const SpeedLimits& limits);
    SpeedLimits speedLimits() const;
    bool confirmQuit(); // true when nothing is unfinished (copies, edits) or the user agrees to quit

    // StoreEditing.cpp: remote files opened in the desktop's application: downloaded (a job) to a private
    // folder, handed out through fileToOpen; each save uploaded back as a job, asking first when the remote
    // file changed meanwhile. Not folders. The copies go with the session.
    void editRemote(const RemoteItem& item);
    int unsavedEdits() const; // edited files with changes not (yet) on the server

Q_SIGNALS:
    void sitesChanged();
    void selectedSiteIDChanged();
    void connectedChanged();
    void connectingChanged();
    void busyChanged();
    void statusChanged();
    void toastChanged();
    void localURLChanged();
    void localItemsChanged();
    void localSelectionChanged();
    void remotePathChanged();
    void remoteItemsChanged();
    void remoteSelectionChanged();
    void transfersChanged();
    // Which job a transfersChanged was about: a new one at the top, or the one at row (from the top).
    void transferAdded();
    void transferChanged(int row);
    // The job at row (counted from the top) has left the list.
    void transferRemoved(int row);
    void transferSummaryChanged();
    void showSiteEditorChanged();
    void draftChanged();
    void draftPasswordChanged();
    void editingExistingChanged();
    void hiddenShownChanged();
    void sortChanged();
    // The local file at path is to be opened with the desktop's application for its type.
    void fileToOpen(const QString& path);

private:
    // Store.cpp: state spine and persistence.
    void loadSites();
    void setSites(const QList<Site>& sites);
    void setBusy(bool busy);
    void setStatus(const QString& status);
    void setToast(const QString& toast);
    // Like flash, with a button titled action that runs run; it stays long enough to be reached.
    void flash(const QString& text, const QString& action, std::function<void()> run);
    void endToast(); // the toast and its action go
    void setLocalURL(const QUrl& url);
    // The listings as listed; each pane shows its own arranged (hidden ones out, sorted), as its selection.
    void showLocalListing(const QList<LocalItem>& listed);
    void showRemoteListing(const QList<RemoteItem>& listed);
    void arrangeLocal();
    void arrangeRemote();
    // Keeps sort in field and in the settings, then arranges that pane again.
    void changeSort(EntrySort& field, const EntrySort& sort, const char* settingsKey,
                    void (Store::*arrange)());
    // StoreBrowsing.cpp: keeps a new filter in field, then arranges that pane again.
    void changeFilter(NameFilter& field, const QString& text, void (Store::*arrange)());
    void setRemotePath(const QString& path);
    void setEditingExisting(bool editing);

    // StoreLink.cpp: the one change of the link's life (LinkState), logged; returns the phase left.
    LinkState::Phase setLink(LinkState::Phase phase, const Site& site = {}, const QString& why = {});
    // StoreConnection.cpp: connection lifecycle; the session's questions and reports come by m_gate.
    void setUpSession(const QString& knownHostsPath, const SshConfigFiles& sshConfig);
    // notice: what to tell besides, shown after "已连接" in the status.
    void showConnected(const Site& site, const QString& notice);
    // Not connected: the remote side cleared, status and toast shown.
    void showDisconnected(const QString& status, const QString& toast);
    // Reads the password off the main thread, connects; the outcome counts unless a newer attempt came.
    void logIn(const Site& site, const std::function<void(const QString& notice)>& connected,
               const std::function<void(const std::exception_ptr& error)>& failed);

    // StoreQueue.cpp: unfinished copies written down as they change, shown paused at the next start.
    void setUpSavedQueue();
    // The saved copies; a file that cannot be read, or is too large, is kept aside and the user told.
    std::optional<QList<SavedCopy>> readSavedQueue();
    // The unfinished copies and the strays as the queue file holds them.
    QByteArray encodedQueue() const;

    // StoreReconnect.cpp: connecting again on its own after the link dropped.
    void linkLost(const QString& why, bool dropped);
    void scheduleReconnect();
    void reconnectNow();
    void reconnected(const Site& site, const QString& notice);
    void giveUpReconnecting(); // ends the attempts; copies waiting for the link fail

    // StoreRemote.cpp: runs step, logs what with its outcome, then lists the folder again; done runs once
    // the step has succeeded, before the folder is listed again; listed once it is listed.
    void runRemoteCommand(const QString& what, QFuture<void> step, std::function<void()> done = {},
                          std::function<void()> listed = {});
    // A name typed for an entry of the folder shown; one that is a path is refused in the toast.
    std::optional<QString> askName(const QString& message, const QString& placeholder,
                                   const QString& initial);
    // A remote command failed with error: a toast, and busy ends.
    void commandFailed(const QString& error);
    void askLocalPermissions(const EntryProperties& properties); // StoreProperties.cpp

    // StoreTransfers.cpp: transfer queue.
    void relistAfterUpload();
    void relistLocalAfterDownload();
    void insertJob(const TransferJob& job, const QString& replaced = {}); // at the top, or in replaced's row
    qsizetype jobRow(const QString& id) const;                            // counted from the top, or -1
    // Applies change to the job, if still listed, and announces it once.
    void updateJob(const QString& id, const std::function<void(TransferJob&)>& change);
    void jobChanged(qsizetype row); // announces that the job at row has changed
    void showProgress(const QString& id, qint64 done, qint64 total);
    TransferProgress progressFor(const QString& id);
    using CopyEnd = std::function<void(bool failed)>;
    // What a copy of kind started by itself does when it ends: list again what it changed.
    CopyEnd relistAfter(TransferKind kind);
    // One copy as a new job (a file chosen, a file of a folder copy; a retry in the place of the job
    // replaced); after runs once the job's row shows how the copy ended.
    void startOrder(const TransferControl::Order& order, CopyEnd after, const QString& replaced = {});
    // Runs order's copy for the job id, its session call queued on m_starts (a download's on room too).
    void runJob(const QString& id, const TransferControl::Order& order, CopyEnd after);
    // The job's row says it failed with why (a cancelled one keeps the bytes it showed), as the log does.
    void endFailed(const QString& id, const TransferControl::Order& order, const QString& why,
                   bool cancelled);
    // The session call for order; its result tells whether an old file was overwritten in place.
    QFuture<bool> copy(const TransferControl::Order& order, CopyControl control);

    void setUpTransferControl(); // StoreTransferControl.cpp, with what follows
    // Keeps how the job runs; the control of its copy: progress to its row, a cancel, the resume record.
    CopyControl track(const QString& id, const TransferControl::Order& order);
    void noteProgress(const QString& id, qint64 done);
    // Whether a copy that failed with error waits for the link: cut off by it while reconnecting.
    bool waitsForLink(const std::exception_ptr& error) const;
    // Holds the job until the link is back (resumeWaiting) or given up (failWaiting).
    void parkJob(const QString& id, const CopyEnd& after);
    void resumeWaiting();
    void failWaiting(const QString& why);
    // Removes the partial file order's attempts kept; an upload's waits as a stray while not connected.
    void dropPartial(const TransferControl::Order& order);
    // Removes the strays of the server connected now.
    void dropStrays();
    void refreshRates();
    void refreshSummary();

    // StoreFolders.cpp: one drop or folder transfer from plan to copies.
    std::shared_ptr<FolderCopy> beginFolderCopy(TransferKind kind, const QString& target,
                                                const QStringList& names, bool hasFolder);
    void planUpload(const std::shared_ptr<FolderCopy>& folderCopy, const TreeListing& local);
    void planDownload(const std::shared_ptr<FolderCopy>& folderCopy, const TreeListing& remote,
                      const QStringList& existing);
    void startCopies(const std::shared_ptr<FolderCopy>& folderCopy, const QList<PlannedCopy>& copies);
    void startCopy(const std::shared_ptr<FolderCopy>& folderCopy, const PlannedCopy& copy);
    void copyFinished(const std::shared_ptr<FolderCopy>& folderCopy, qint64 size, bool failed);
    void failFolderCopy(const std::shared_ptr<FolderCopy>& folderCopy, const QString& error);
    void showFolderCopy(const FolderCopy& folderCopy);

    // StoreEditing.cpp: opening an edited file (by its local path), then each save from the watch's
    // touch to the upload; editChecked ends each check, with the local content on the server or not.
    EditedFile* editAt(const QString& file);
    void downloadEdit(const QString& file, const RemoteItem& item, const RemoteItem& now);
    // Forgets a file whose opening failed, saying why unless error is empty.
    void dropEdit(const QString& file, const QString& error);
    void checkEdit(const QString& file);
    void compareEdit(const QString& file, const LocalContent& content);
    void saveEdit(const QString& file, const LocalContent& content, const std::optional<RemoteItem>& now);
    void saveEditCopy(const QString& file, const LocalContent& content, int n);
    void uploadEdit(const QString& file, const LocalContent& content, const QString& to);
    void editChecked(const QString& file, bool onServer);
    void endEdits();

    Dialogs& m_dialogs;
    Clock& m_clock;
    QList<Site> m_sites;
    QString m_selectedSiteID;
    LinkState m_link;
    bool m_busy = false;
    QString m_status;
    ToastMessage m_toast;
    QUrl m_localURL;
    QList<LocalItem> m_localListing;
    QList<LocalItem> m_localItems;
    QSet<QString> m_localSelection;
    QString m_remotePath;
    QList<RemoteItem> m_remoteListing;
    QList<RemoteItem> m_remoteItems;
    QSet<QString> m_remoteSelection;
    QList<TransferJob> m_transfers;
    QHash<QString, qsizetype> m_jobsFromBack; // job id -> place counted from the back
    bool m_showSiteEditor = false;
    Site m_draft;
    QString m_draftPassword;
    bool m_editingExisting = false;
    bool m_localHiddenShown = false;
    bool m_remoteHiddenShown = true;
    EntrySort m_localSort;
    EntrySort m_remoteSort;
    NameFilter m_localFilter;
    NameFilter m_remoteFilter;
    SFTPSession m_session;
    std::shared_ptr<StoreGate> m_gate; // how the session's threads reach Store
    enum class UploadListing { idle, running, again };
    UploadListing m_uploadListing = UploadListing::idle;
    // Local listings after downloads: at most one per interval, the last one after the last download.
    QTimer m_localRelist;
    StartPacer m_starts; // session calls of new jobs, a few at a time
    bool m_localRelistAgain = false;
    TransferControl m_control;
    QueueSaving m_queueSaving; // when the unfinished copies are written down
    ActivityLog m_log;
    std::unique_ptr<Editing> m_editing; // while files are open for editing
};
