#pragma once

#include "model/LocalItem.h"
#include "model/PermissionChange.h"
#include "model/RemoteItem.h"
#include "model/Site.h"
#include "model/SpeedLimits.h"
#include "remote/ConnectionNotes.h"
#include "remote/CopyControl.h"
#include "remote/HostKeyInfo.h"
#include "remote/LoginQuestions.h"
#include "remote/TransferProgress.h"
#include "remote/TreeListing.h"
#include "remote/UploadResult.h"
#include "remote/ssh/SshConfig.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct SessionState;

struct RemoteListing {
    QString path;            // the absolute working folder
    QList<RemoteItem> items; // in display order
};

// The session: what Store holds for its whole life. It owns the current
// connection (and any still connecting or closing) and the remote working
// folder, and offers the remote operations.
// Every operation runs off the calling thread and reports through a QFuture;
// failures arrive as exceptions derived from APIFailure. Operations may run
// at once; each reads the working folder when it starts.
//
// Continuations attached to the futures without a context object run on
// the connection's thread and must not block.
class SFTPSession final {
public:
    SFTPSession();
    // Closes every connection; running operations fail.
    ~SFTPSession();
    Q_DISABLE_COPY_MOVE(SFTPSession)

    // Yields what the user is to be told about the new connection (a host
    // key trusted but not recorded), empty when there is nothing.
    QFuture<QString> connect(const Site& site, const QString& password);
    QFuture<void> disconnect();
    // Closes every connection at once and waits for their threads (not for
    // one still connecting, which may be waiting for the user): running
    // operations have failed, and interrupted copies have left their resume
    // points, when it returns. For the end of the session's owner.
    void closeAll();
    QFuture<RemoteListing> list();
    QFuture<void> cdup();
    QFuture<void> cd(const QString& path);
    QFuture<void> mkdir(const QString& name);
    // Names are in the working folder. An entry of a listing is acted on at
    // its own path, whatever the working folder is by then. A name from the
    // server that is empty, "." or "..", or holds "/" or NUL, is refused
    // before anything is sent.
    QFuture<void> cd(const RemoteItem& folder);
    QFuture<void> remove(const RemoteItem& item);
    QFuture<void> rename(const QString& from, const QString& to);
    QFuture<void> rename(const RemoteItem& item, const QString& to);
    // The entry at an absolute remote path, links followed (its size and
    // date), or nullopt when nothing is there.
    QFuture<std::optional<RemoteItem>> stat(const QString& remotePath);
    // Sets the item's permissions, and those of what is inside a folder, as
    // change says (see remote/session/RemotePermissions.h); yields how many
    // entries changed, with progress (entries done, entries in all); a
    // cancel of stop (null: none) leaves the rest unchanged.
    QFuture<int> changePermissions(const RemoteItem& item, const PermissionChange& change,
                                   TransferProgress progress,
                                   std::shared_ptr<const TransferCancel> stop = {});
    // Copies: a name is in the working folder; an item, or uploadTo's
    // remotePath, is used as it is. Each copy reports to control's progress,
    // stops when its cancel is cancelled (failing with TransferCancelled),
    // goes on from the partial file its resume record names and keeps its
    // own there when the link cuts it off (see remote/CopyControl.h and
    // remote/transfer/Transfers.h).
    QFuture<void> download(const QString& name, const QString& to, CopyControl control = {});
    QFuture<void> download(const RemoteItem& item, const QString& to, CopyControl control = {});
    QFuture<UploadResult> upload(const QString& from, const QString& name, CopyControl control = {});
    QFuture<UploadResult> uploadTo(const QString& from, const QString& remotePath, CopyControl control = {});
    // Removes the partial file a download kept (on this machine) or an
    // upload kept (on the server, while connected), where it is still the
    // file kept's stamp names (see remote/PartialStamp.h); nothing for none.
    QFuture<void> dropDownloadPartial(const ResumePoint& kept);
    QFuture<void> dropUploadPartial(const ResumePoint& kept);

    // Folder transfers. Remote paths here are used as given, not joined to
    // the working folder. walkTree: each of paths (entries of their parent
    // folders) with everything below it, a link among paths followed, links
    // below them skipped; makeFolders: each folder in order,
    // one already there counting as made.
    QFuture<TreeListing> walkTree(const QStringList& paths);
    QFuture<void> makeFolders(const QStringList& paths);

    // Where trusted host keys are kept (OpenSSH known_hosts format);
    // defaults to ~/.ssh/known_hosts.
    void setKnownHostsPath(const QString& path);
    void setHostKeyQuestion(HostKeyQuestion question);
    // Asked for key passphrases and for login prompts (one-time codes).
    void setLoginQuestions(LoginQuestions questions);
    // The OpenSSH configuration read for each connection; by default
    // ~/.ssh/config and /etc/ssh/ssh_config.
    void setSshConfigFiles(const SshConfigFiles& files);
    // lost(why, dropped) runs, on a connection's thread, when the current
    // connection ends without disconnect(). dropped: the network or the
    // server went away (ConnectionLost); the session is then not connected
    // and the working folder stays. Otherwise the server broke the protocol,
    // and commands fail with why until the next connect.
    void setConnectionLost(std::function<void(const QString& why, bool dropped)> lost);
    // notes(line) runs, on a connecting thread, with each host-key verdict
    // and login method of the connections made from then on (see
    // remote/ConnectionNotes.h).
    void setNotes(ConnectionNotes notes);
    // Whether the connections made from then on ask for BBR congestion
    // control where the kernel allows it (the default), or keep the
    // system's; the connection's notes name the one it uses.
    void setPreferBbr(bool prefer);

    // Bytes per second the copies of each direction may use together, over
    // all of the connection's lanes, from now on: also for copies already
    // running and for the connections made later. 0 is no limit.
    void setSpeedLimits(const SpeedLimits& limits);
    SpeedLimits speedLimits() const;

    QString pwd() const;
    bool isConnected() const;

private:
    std::shared_ptr<SessionState> m_state;
};
