/*
 * Drives the bookmark menus of a whole window and checks both ends: what a menu lists and what the
 * store holds afterwards. Each test builds its own WindowFixture with one site, chosen as the
 * current one. A menu opens as a popup, so popup() waits for it and titles() reads its entries in
 * order; the tests then trigger actions directly or send keys to the window, and compare the
 * store's sites, local folder and toast.
 */
#include "WindowFixture.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Theme.h"

#include <QListView>

// A site's bookmarks in the sidebar: the site menu's 书签 lists them and
// adds the folders shown; Ctrl+B shows the current site's, Ctrl+D adds one.
class TestSiteBookmarks final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestSettings::isolate();
        Theme::apply(*qApp);
    }
    void siteMenuListsAndAddsBookmarks();
    void keysShowAndAddTheCurrentSitesBookmarks();

private:
    static QMenu* popup()
    {
        QMenu* menu = nullptr;
        // The event loop runs until the active popup is a QMenu or the default five seconds have
        // passed. A popup of another type casts to null, so the wait goes on; a timeout gives
        // null, which the callers check with QVERIFY.
        const bool shown =
            QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); });
        return shown ? menu : nullptr;
    }
    static QStringList titles(const QMenu* menu)
    {
        QStringList all;
        // A separator has no text, so it stands in the list as an empty string and counts as an
        // entry.
        for (const QAction* action : menu->actions())
            all << action->text();
        return all;
    }
};

namespace {

const QString siteA = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

} // namespace

void TestSiteBookmarks::siteMenuListsAndAddsBookmarks()
{
    // The fixture's local folder holds "sub"; the bookmark is set once it is there.
    WindowFixture marked({testSite(siteA, QStringLiteral("备份机"))}, siteA);
    const Bookmark sub{QStringLiteral("子目录"), marked.path(QStringLiteral("sub")), QStringLiteral("/srv")};
    Site site = marked.store->sites().first();
    site.bookmarks = {sub};
    // Bookmarks are saved the way the editor saves: the draft is begun, replaced, then written
    // back to the site.
    marked.store->beginEditSite(site);
    marked.store->setDraft(site);
    marked.store->saveDraft();
    QCOMPARE(marked.store->sites().first().bookmarks, QList<Bookmark>{sub});
    QVERIFY(marked.show());
    QListView* list = marked.window->findChild<SiteList*>()->list();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, row.center()));
    QMenu* menu = popup();
    QVERIFY(menu);
    QCOMPARE(titles(menu), (QStringList{QStringLiteral("编辑"), QStringLiteral("删除"), QString(),
                                        QStringLiteral("书签"), QStringLiteral("限速…")}));
    // Index 3 counts the separator: 编辑 is 0, 删除 1, the separator 2 and 书签 3.
    QMenu* bookmarks = menu->actions().at(3)->menu();
    QVERIFY(bookmarks);
    QCOMPARE(titles(bookmarks),
             (QStringList{QStringLiteral("子目录"), QString(), QStringLiteral("添加当前文件夹")}));
    menu->close();

    // Not connected: the local folder only.
    bookmarks->actions().first()->trigger();
    QCOMPARE(marked.store->localURL().toLocalFile(), sub.localPath);
    // The action before this one made sub's folder the local one, so the bookmark added here has
    // the same local path. It is kept as a second entry, not merged with the first.
    bookmarks->actions().last()->trigger();
    QCOMPARE(marked.store->sites().first().bookmarks.size(), 2);
    QCOMPARE(marked.store->sites().first().bookmarks.last().localPath, sub.localPath);
}

void TestSiteBookmarks::keysShowAndAddTheCurrentSitesBookmarks()
{
    WindowFixture f({testSite(siteA, QStringLiteral("备份机"))}, siteA);
    QVERIFY(f.show());
    // Ctrl+D adds at once, with no menu to answer, and from an empty list gives the single
    // bookmark that Ctrl+B lists below.
    QTest::keyClick(f.window.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(f.store->sites().first().bookmarks.size(), 1);
    QTest::keyClick(f.window.get(), Qt::Key_B, Qt::ControlModifier);
    QMenu* menu = popup();
    QVERIFY(menu);
    QCOMPARE(titles(menu).size(), 3); // the bookmark, a separator, "添加当前文件夹"
    QCOMPARE(titles(menu).last(), QStringLiteral("添加当前文件夹"));
    menu->close();

    // No site chosen: nothing to show, and the user is told.
    f.store->setSelectedSiteID(QString());
    QTest::keyClick(f.window.get(), Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(f.store->toast(), QStringLiteral("先选一个站点"));
}

QTEST_MAIN(TestSiteBookmarks)
#include "tst_sitebookmarks.moc"
