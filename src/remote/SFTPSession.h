#pragma once

#include "HostKeyInfo.h"
#include "LocalItem.h"
#include "RemoteItem.h"
#include "Site.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class SFTPConnection;

struct RemoteListing {
    QString path;            // the absolute working folder
    QList<RemoteItem> items; // in display order
};

// Called from any thread with (bytes done, bytes total).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// Asked, from the connecting thread, whether to trust a host key met for the
// first time. It may block until the user has answered.
using HostKeyQuestion = std::function<bool(const HostKeyInfo&)>;

// One SSH connection with its SFTP channel and the remote working folder.
// Every operation runs off the calling thread and reports through a QFuture;
// failures arrive as exceptions derived from APIFailure.
class SFTPSession final {
public:
    SFTPSession();
    ~SFTPSession();
    Q_DISABLE_COPY_MOVE(SFTPSession)

    QFuture<void> connect(const Site& site, const QString& password);
    QFuture<void> disconnect();
    QFuture<RemoteListing> list();
    QFuture<void> cdup();
    QFuture<void> cd(const QString& path);
    QFuture<void> mkdir(const QString& name);
    QFuture<void> remove(const RemoteItem& item);
    QFuture<void> rename(const QString& from, const QString& to);
    QFuture<void> download(const QString& name, const QString& to, TransferProgress progress);
    QFuture<void> upload(const QString& from, const QString& name, TransferProgress progress);

    // Where trusted host keys are kept (OpenSSH known_hosts format);
    // defaults to ~/.ssh/known_hosts.
    void setKnownHostsPath(const QString& path);
    void setHostKeyQuestion(HostKeyQuestion question);

    QString pwd() const;
    bool isConnected() const;

private:
    mutable std::mutex m_mutex; // guards the fields below; never held while waiting
    std::shared_ptr<SFTPConnection> m_connection;
    QString m_pwd = QStringLiteral(".");
    QString m_knownHostsPath;
    HostKeyQuestion m_hostKeyQuestion;
};
