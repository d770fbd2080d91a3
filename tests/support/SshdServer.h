#pragma once

#include "TestServer.h"

#include <QStringList>
#include <memory>

// OpenSSH's sshd with password login and its internal SFTP server, for the
// system account named by PELINOR_TEST_USER / PELINOR_TEST_PASSWORD. Needs
// root; skips otherwise.
class SshdServer final : public TestServer {
public:
    // Extra sshd_config lines, e.g. "Ciphers aes128-gcm@openssh.com".
    explicit SshdServer(QStringList extraConfig = {});
    ~SshdServer() override;

    QString user() const override;
    QString password() const override;
    QString remoteFolder() const override;
    QString localPath(const QString& remotePath) const override { return remotePath; }

protected:
    QString launch() override;
    void cleanUp() override;
    void own(const QString& localPath) const override;

private:
    QStringList m_extraConfig;
    std::unique_ptr<QTemporaryDir> m_home;
};
