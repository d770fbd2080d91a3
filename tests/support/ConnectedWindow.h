#pragma once

#include "TestServer.h"
#include "WindowFixture.h"
#include "remote/KeychainStore.h"

// The server's site under a fixed id and name; host keys are not checked.
inline Site serverSite(const TestServer& server, const QString& id, const QString& name)
{
    Site site = server.site();
    site.id = id;
    site.name = name;
    return site;
}

// Connects a window's Store to server through the window's own shortcut,
// with the site's password in the keyring.
inline void connectWindow(WindowFixture& f, const TestServer& server, const QString& siteID)
{
    KeychainStore::setPassword(server.password(), siteID);
    QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY2_WITH_TIMEOUT(f.store->connected() && !f.store->busy(), qPrintable(f.store->status()), 30000);
}

// A new shown window whose only site, "测试服务器" under siteID, is server's,
// connected as above.
inline void openConnectedWindow(std::unique_ptr<WindowFixture>& f, const TestServer& server,
                                const QString& siteID)
{
    f = std::make_unique<WindowFixture>(QList<Site>{serverSite(server, siteID, QStringLiteral("测试服务器"))},
                                        siteID);
    QVERIFY(f->show());
    connectWindow(*f, server, siteID);
}
