#pragma once

#include "TestServer.h"

#include <QStringList>
#include <QTemporaryDir>

// A scriptable SFTP server in Python on AsyncSSH (tests/servers/): AsyncSSH's
// own SFTP server, or with raw() Pelinor's small server for replies that no
// real server sends. Arguments switch faults on (see the scripts' --help).
class ScriptedSftpServer final : public TestServer {
public:
    enum class Kind { AsyncSsh, Raw };
    explicit ScriptedSftpServer(QStringList arguments = {}, Kind kind = Kind::AsyncSsh);
    ~ScriptedSftpServer() override;

    QString user() const override { return QStringLiteral("pelinor"); }
    QString password() const override { return QStringLiteral("pelinor-secret"); }
    QString remoteFolder() const override { return QStringLiteral("/"); }
    QString localPath(const QString& remotePath) const override;
    // What the raw server reports of its handles: "max-open-handles" (the
    // high-water mark) or "open-handles" (now); -1 before it reports.
    int handleCount(const QString& key) const;

protected:
    QString launch() override;

private:
    QString statsPath() const;

    QStringList m_arguments;
    Kind m_kind;
    QTemporaryDir m_root;
};
