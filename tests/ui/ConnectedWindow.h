#pragma once

#include "KeychainStore.h"
#include "SshdFixture.h"
#include "WindowFixture.h"

// Connects a window's Store to the test sshd through the window's own
// shortcut, with the site's password in the keyring. The host key is not
// checked: the server's key is made fresh for every run.
inline void connectWindow(WindowFixture& f, const SshdFixture& sshd, const QString& siteID)
{
    KeychainStore::setPassword(sshd.password(), siteID);
    QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY2_WITH_TIMEOUT(f.store->connected() && !f.store->busy(), qPrintable(f.store->status()), 30000);
}

inline Site sshdSite(const SshdFixture& sshd, const QString& id, const QString& name)
{
    return Site{id, name, QStringLiteral("127.0.0.1"), sshd.port(), sshd.user(), true, sshd.remotePath()};
}
