#pragma once

#include "ScriptedDialogs.h"
#include "TestFolder.h"
#include "state/Store.h"

#include <memory>

// A Store whose only saved site is a test server's, with that site's
// password in the keyring, a local folder of its own, its own known-hosts
// file and scripted dialogs.
class StoreFixture {
public:
    StoreFixture();

    // Saves site and password where Store finds them, then starts a Store.
    Store& open(const Site& site, const QString& password);
    // Ends the Store, as closing the window does.
    void close() { m_store.reset(); }
    // The OpenSSH configuration the next open() reads.
    void setSshConfigFiles(const SshConfigFiles& files) { m_sshConfig = files; }
    // Connects to the saved site and waits; true when connected.
    bool connect();
    // Waits until no transfer is under way any more (paused ones wait for the user).
    bool waitForTransfers(int timeoutMs = 120000);

    Store& store() { return *m_store; }
    ScriptedDialogs& dialogs() { return m_dialogs; }
    // The local folder Store starts in.
    const TestFolder& local() const { return m_local; }
    // Where Store records and checks host keys, inside the local folder.
    QString knownHostsPath() const;
    QStringList remoteNames() const;
    // Entries of the local folder other than the known-hosts file.
    QStringList localNames() const;

private:
    TestFolder m_local;
    ScriptedDialogs m_dialogs;
    SshConfigFiles m_sshConfig;
    std::unique_ptr<Store> m_store;
};
