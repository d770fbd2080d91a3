#pragma once

#include "TestServer.h"

#include <QStringList>
#include <memory>

// OpenSSH's sshd with password login and its internal SFTP server, for the
// system account named by PELINOR_TEST_USER / PELINOR_TEST_PASSWORD. Needs
// root; skips otherwise.
class SshdServer final : public TestServer {
public:
    // Extra sshd_config lines, e.g. "Ciphers aes128-gcm@openssh.com"; they
    // come before the defaults and so override them ("Match" blocks last).
    // authorizedKeys are public-key lines the test account may log in with.
    explicit SshdServer(QStringList extraConfig = {}, QStringList authorizedKeys = {});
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
    QStringList m_authorizedKeys;
    std::unique_ptr<QTemporaryDir> m_home;
};
