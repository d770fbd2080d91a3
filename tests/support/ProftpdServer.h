#pragma once

#include "TestServer.h"

#include <QStringList>
#include <memory>

// ProFTPD's SFTP module (mod_sftp) in the foreground with a config of its
// own: one account from its own password file, locked into a fresh home
// folder that is the remote "/". Needs root; skips otherwise.
class ProftpdServer final : public TestServer {
public:
    // Extra lines for the mod_sftp section, e.g. "SFTPRekey required 1 1"
    // or "SFTPMaxChannels 3".
    explicit ProftpdServer(QStringList sftpConfig = {});
    ~ProftpdServer() override;

    QString user() const override { return QStringLiteral("pelinor"); }
    QString password() const override { return QStringLiteral("pelinor-secret"); }
    QString remoteFolder() const override { return QStringLiteral("/"); }
    QString localPath(const QString& remotePath) const override;
    // What mod_sftp logged so far (SFTPLog): its sessions, channels, refusals.
    QString sftpLog() const;

protected:
    QString launch() override;
    void cleanUp() override;
    void own(const QString& localPath) const override;

private:
    QString writeConfig();
    QStringList m_sftpConfig;
    std::unique_ptr<QTemporaryDir> m_home;
    uint m_uid = 0;
    uint m_gid = 0;
};
