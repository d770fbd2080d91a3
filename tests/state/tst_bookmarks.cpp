// Bookmarks through Store against a real sshd: adding keeps the folders
// shown with the site (and in the saved site list); opening one enters its
// local folder, and its remote folder only while connected to its site.
#include "StoreSuite.h"
#include "TestSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestBookmarks final : public StoreSuite {
    Q_OBJECT

public:
    TestBookmarks() : StoreSuite(RemoteFolder::emptied) {}

private Q_SLOTS:
    void addThenOpenWhileConnected();
    void openWhileNotConnectedEntersTheLocalFolderOnly();
};

void TestBookmarks::addThenOpenWhileConnected()
{
    m_sshd.makeFolder(QStringLiteral("www"));
    m_sshd.put(QStringLiteral("www/index.html"), "x");
    const QString localSite = m_fixture->local().folder(QStringLiteral("site"));
    Store& store = m_fixture->open(m_sshd.site(), m_sshd.password());
    QVERIFY(m_fixture->connect());
    const QString root = store.remotePath();
    const QString siteID = store.sites().first().id;

    store.openLocalPath(localSite);
    store.openRemotePath(root + QStringLiteral("/www"));
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    QCOMPARE(store.remotePath(), root + QStringLiteral("/www"));
    store.addBookmark(siteID, QStringLiteral("网站"));
    const Bookmark expected{QStringLiteral("网站"), localSite, root + QStringLiteral("/www")};
    QCOMPARE(store.sites().first().bookmarks, QList<Bookmark>{expected});
    QCOMPARE(store.toast(), QStringLiteral("已添加书签 网站"));
    // Kept with the sites, in the saved list.
    const QJsonArray stored =
        QJsonDocument::fromJson(TestSettings::settings().value(QStringLiteral("pelinor.sites")).toByteArray())
            .array();
    QCOMPARE(Site::fromJson(stored.first()).value_or(Site{}).bookmarks, QList<Bookmark>{expected});

    // Elsewhere on both sides, then back by the bookmark.
    store.openLocalPath(m_fixture->local().path());
    store.openRemotePath(root);
    QTRY_COMPARE_WITH_TIMEOUT(store.remotePath(), root, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000);
    store.openBookmark(siteID, expected);
    QCOMPARE(store.localURL().toLocalFile(), localSite);
    QTRY_COMPARE_WITH_TIMEOUT(store.remotePath(), root + QStringLiteral("/www"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->remoteNames(), QStringList{QStringLiteral("index.html")}, 30000);
}

void TestBookmarks::openWhileNotConnectedEntersTheLocalFolderOnly()
{
    const QString localSite = m_fixture->local().folder(QStringLiteral("site"));
    Site site = m_sshd.site();
    const Bookmark mark{QStringLiteral("网站"), localSite, QStringLiteral("/nowhere")};
    site.bookmarks = {mark};
    Store& store = m_fixture->open(site, m_sshd.password());
    store.openBookmark(site.id, mark);
    QCOMPARE(store.localURL().toLocalFile(), localSite);
    QVERIFY(!store.connected());
    QVERIFY(!store.busy());
    // Not connected, the site's start folder is the remote half of a new one.
    store.addBookmark(site.id, QString());
    QCOMPARE(store.sites().first().bookmarks.size(), 2);
    const Bookmark added = store.sites().first().bookmarks.last();
    QCOMPARE(added.localPath, localSite);
    QCOMPARE(added.remotePath, site.remotePath);
    QVERIFY(!added.name.isEmpty());
}

QTEST_GUILESS_MAIN(TestBookmarks)
#include "tst_bookmarks.moc"
