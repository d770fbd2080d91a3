#pragma once

#include "TestServer.h"

// rclone's SFTP server ("rclone serve sftp") over a fresh local folder,
// which is the remote "/"; listings are never cached.
class RcloneServer final : public TestServer {
public:
    RcloneServer();
    ~RcloneServer() override;

    QString user() const override { return QStringLiteral("pelinor"); }
    QString password() const override { return QStringLiteral("pelinor-secret"); }
    QString remoteFolder() const override { return QStringLiteral("/"); }
    QString localPath(const QString& remotePath) const override;

protected:
    QString launch() override;

private:
    QTemporaryDir m_root;
};
