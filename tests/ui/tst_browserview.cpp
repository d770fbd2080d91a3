/*
 * Drives the real window with simulated mouse and key events and checks that the widgets and Store
 * agree before, during and without a connection. A WindowFixture clears and seeds the settings
 * before it builds Store and the window, so a test that uses one starts from a known state. Input
 * goes in through the widgets and is read back from Store, or is set on Store and read back from
 * the widgets. Attempts to connect run against a loopback socket that stays silent or a scripted
 * server. Tests of remembered state close the first window, then build a second Store and
 * AppWindow by hand on the same settings.
 */
#include "LoopbackConnections.h"
#include "LoopbackSocket.h"
#include "PrivateTrash.h"
#include "ScriptedSftpServer.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "remote/KeychainStore.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/EntryTableModel.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/NameFilterBar.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteEditor.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferSection.h"
#include "ui/widgets/PathLabel.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/Toast.h"
#include "ui/window/BrowserView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>

// The window before and without a connection: enabling rules, the toast,
// the menu shortcuts, the local table's selection and gestures.
class TestBrowserView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase before the tests, then runs the other slots in this order. A slot
    // whose name ends in _data is no test of its own: it supplies the rows for the slot it is
    // named after.
    void initTestCase();
    void remotePaneBeforeConnecting();
    void hintOnAFirstStart();
    void connectButton_data();
    void connectButton();
    void connectButtonWhileBusy();
    void removingTheSiteBeingConnected();
    void disconnectGivesUpAConnect_data();
    void disconnectGivesUpAConnect();
    void toastFollowsStore();
    void removedSiteComesBackByUndo();
    void shortcuts();
    void localSelectionBothWays();
    void doubleClickOpensLocalFolder();
    void summaryUnderThePanes();
    void localLinks();
    void contextMenuActsOnClickedRow();
    void filterLeavesRowsOut();
    void localPropertiesByKey();
    void sizeLimits();
    void toolbarsAtMinimumWidth();
    void pathElision_data();
    void pathElision();
    void panePathsInTheWindow();
    void statusStaysOneLine();
    void layoutRemembered();
    void sortRemembered();
    void optionalColumnsRemembered();
};

namespace {

// Serves as the site's id in the settings, as the selected id and as the keyring account. Keyring
// entries do not go with the fixture, so tests that store a password under this id delete it at
// their end.
const QString siteA = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

// Goes by way of LocalPane because the remote pane holds an EntryTable too; a search from the
// window could give either one.
EntryTable* localTable(const WindowFixture& f)
{
    return f.window->findChild<LocalPane*>()->findChild<EntryTable*>();
}

// Through the window, as the platform delivers it.
void doubleClick(const WindowFixture& f, const EntryTable* table, int row)
{
    // rowCentre answers in viewport coordinates, but the event goes to the native window, so the
    // point is mapped first. Qt then finds the widget under it, which means that anything lying
    // over the row would receive the click instead.
    const QPoint at = table->viewport()->mapTo(f.window.get(), rowCentre(table, row));
    QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, {}, at);
}

// Reads the highlight from the view's own selection model rather than from Store, so that a
// comparison of the two can fail when they drift apart.
QStringList shownSelection(const EntryTable* table)
{
    QStringList ids;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids << row.data(Qt::UserRole + 1).toString();
    // The selection model gives rows in no promised order; sorting lets callers compare with a
    // fixed list.
    ids.sort();
    return ids;
}

} // namespace

// Must come before the first WindowFixture, whose constructor clears the settings at once and has
// to find the isolated ones by then.
void TestBrowserView::initTestCase()
{
    TestSettings::isolate();
    // Applied before any widget exists, since later tests compare drawn icons with tinted ones and
    // measure texts in the theme's fonts.
    Theme::apply(*qApp);
}

// Uses a saved and selected site, so what is greyed out here is greyed for want of a connection
// and not for want of a site.
void TestBrowserView::remotePaneBeforeConnecting()
{
    WindowFixture f({testSite(siteA, QStringLiteral("家里"))}, siteA);
    QVERIFY(f.show());
    auto* remote = f.window->findChild<RemotePane*>();
    QCOMPARE(remote->findChild<PathLabel*>()->text(), QStringLiteral("未连接"));

    const QList<QLabel*> labels = remote->findChildren<QLabel*>();
    const auto hint = std::find_if(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("选左侧站点后点连接");
    });
    // The later lines dereference the iterator, so a missing hint has to end the test here.
    QVERIFY(hint != labels.end());
    QVERIFY((*hint)->isVisible());
    // Centred over the table.
    const QRect table = remote->findChild<EntryTable*>()->geometry();
    // One pixel of slack covers integer rounding: in a table 101 wide the centre is 50, while a
    // label 20 wide placed at 40 has its centre at 49. Each geometry is relative to the widget's
    // parent, so the comparison needs both to count x from the same left edge.
    QVERIFY(qAbs((*hint)->geometry().center().x() - table.center().x()) <= 1);

    QVERIFY(barButton(remote, QStringLiteral("连接"))->isVisible());
    QVERIFY(barButton(remote, QStringLiteral("连接"))->isEnabled());
    // 连接 and 断开 take turns: only the one that applies is shown. The commands that work on remote
    // entries stay in sight but disabled.
    QVERIFY(!barButton(remote, QStringLiteral("断开"))->isVisible());
    for (const QString& title : {QStringLiteral("下载"), QStringLiteral("新建文件夹"),
                                 QStringLiteral("重命名"), QStringLiteral("删除")})
        QVERIFY2(!barButton(remote, title)->isEnabled(), qPrintable(title));
    // These two stay enabled even without a connection.
    for (const QString& title : {QStringLiteral("上级"), QStringLiteral("刷新")})
        QVERIFY2(barButton(remote, title)->isEnabled(), qPrintable(title));
    QCOMPARE(barButton(remote, QStringLiteral("删除"))->role(), BarButton::Role::destructive);

    auto* local = f.window->findChild<LocalPane*>();
    QVERIFY(!barButton(local, QStringLiteral("上传"))->isEnabled());
    QVERIFY(barButton(local, QStringLiteral("选择目录"))->isEnabled());
}

// Follows the hint from an empty site list to the first saved site without building the window
// again, so the pane has to react to Store's change.
void TestBrowserView::hintOnAFirstStart()
{
    // No site yet: the remote pane says how to make one, not which to pick.
    WindowFixture f;
    QVERIFY(f.show());
    auto* remote = f.window->findChild<RemotePane*>();
    // Finds the hint by a word that both of its wordings contain, so the same lambda works before
    // and after the change. Hidden labels are passed over, which is why the window must be shown
    // first; an empty string means that no hint is up.
    const auto shownHint = [remote] {
        const QList<QLabel*> labels = remote->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            if (label->isVisible() && label->text().contains(QStringLiteral("站点")))
                return label->text();
        }
        return QString();
    };
    QCOMPARE(shownHint(), QStringLiteral("先新建一个站点（Ctrl+N）"));
    f.store->beginNewSite();
    // This is a copy of Store's draft: the edits count only once setDraft hands it back, and
    // saveDraft must come after that.
    Site draft = f.store->draft();
    draft.host = QStringLiteral("nas.local");
    draft.username = QStringLiteral("admin");
    f.store->setDraft(draft);
    f.store->saveDraft();
    QCOMPARE(shownHint(), QStringLiteral("选左侧站点后点连接"));
}

void TestBrowserView::connectButton_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no site selected") << QString() << false;
    // An id that is not empty but belongs to no saved site. It keeps the rule honest: the button
    // must depend on finding the site, not just on having an id.
    QTest::newRow("selection names no site") << QStringLiteral("GONE") << false;
    QTest::newRow("site selected") << siteA << true;
}

void TestBrowserView::connectButton()
{
    QFETCH(QString, selected);
    QFETCH(bool, enabled);
    WindowFixture f({testSite(siteA, QStringLiteral("家里"))}, siteA);
    // Replaces the selection the fixture seeded with siteA, so that the first two rows start from
    // a valid site and lose it.
    f.store->setSelectedSiteID(selected);
    QVERIFY(f.show());
    QCOMPARE(barButton(f.window->findChild<RemotePane*>(), QStringLiteral("连接"))->isEnabled(), enabled);
}

void TestBrowserView::connectButtonWhileBusy()
{
    // A server that accepts and never speaks keeps the attempt running.
    LoopbackSocket silent(true);
    // A listening socket has a port other than 0, so 0 here means there is no server to connect
    // to.
    QVERIFY(silent.port() != 0);
    WindowFixture f({testSite(siteA, QStringLiteral("静默"), QStringLiteral("127.0.0.1"), silent.port())},
                    siteA);
    QVERIFY(f.show());
    auto* remote = f.window->findChild<RemotePane*>();
    BarButton* connect = barButton(remote, QStringLiteral("连接"));
    auto* spinner = f.window->findChild<Spinner*>();
    QVERIFY(!spinner->isVisible());

    // The click is handled before mouseClick returns, and nothing waits after it: busy, the greyed
    // button and the spinner must all be set within the click itself.
    QTest::mouseClick(connect, Qt::LeftButton);
    QVERIFY(f.store->busy());
    QVERIFY(!connect->isEnabled());
    QVERIFY(spinner->isVisible());

    silent.close();
    // Closing the socket makes the attempt fail, but the news arrives through the event loop. The
    // 30 seconds are only a limit; the wait ends as soon as busy is false.
    QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
    QVERIFY(connect->isEnabled());
    QVERIFY(!spinner->isVisible());
    QVERIFY(!f.store->connected());
}

void TestBrowserView::removingTheSiteBeingConnected()
{
    // A silent server keeps the attempt running while its site is removed
    // from the list: the attempt is given up, the other site stays.
    LoopbackSocket silent(true);
    QVERIFY(silent.port() != 0);
    const QString siteB = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
    WindowFixture f({testSite(siteA, QStringLiteral("静默"), QStringLiteral("127.0.0.1"), silent.port()),
                     testSite(siteB, QStringLiteral("另一台"))},
                    siteA);
    QVERIFY(f.show());
    // siteA is the selected site, so this starts the attempt on the silent server and not on the
    // second site.
    QTest::mouseClick(barButton(f.window->findChild<RemotePane*>(), QStringLiteral("连接")), Qt::LeftButton);
    QVERIFY(f.store->busy());
    QListView* list = f.window->findChild<SiteList*>()->list();
    // Row 0 is siteA, as the list keeps the order in which the fixture saved the sites.
    QVERIFY(chooseFromRowMenu(f, list, 0, QStringLiteral("删除")));
    QCOMPARE(f.store->sites().size(), 1);
    // Checked without a wait: removing the site has to end the attempt in the same call. The
    // status text may follow later, so it gets a QTRY below.
    QVERIFY(!f.store->busy());
    QVERIFY(!f.store->connected());
    QTRY_COMPARE(f.store->status(), QStringLiteral("未连接"));
    // The selection moves on to the site that is left, and this is what makes 连接 usable again at
    // the end.
    QCOMPARE(f.store->selectedSiteID(), siteB);
    QVERIFY(barButton(f.window->findChild<RemotePane*>(), QStringLiteral("连接"))->isEnabled());
}

void TestBrowserView::disconnectGivesUpAConnect_data()
{
    // Both rows expect the same result; they differ only in whether button clicks or the shortcut
    // start and end the attempt.
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("the remote pane's 断开") << false;
    QTest::newRow("the menu's 断开 (Ctrl+K)") << true;
}

// While a connect is under way the window offers 断开 in place of a greyed
// 连接; it ends the attempt, and the password never reaches the server.
void TestBrowserView::disconnectGivesUpAConnect()
{
    QFETCH(bool, byMenu);
    // The server holds the login's first request.
    QTemporaryDir folder;
    // The server writes its side of the login here, which lets the test tell what reached the
    // server and not just what the window claims.
    const QString authLog = folder.filePath(QStringLiteral("auth.log"));
    ScriptedSftpServer server(
        {QStringLiteral("--slow-auth-ms"), QStringLiteral("3000"), QStringLiteral("--auth-log"), authLog});
    // Where the scripted server cannot run, the test is skipped with its reason and does not count
    // as failed.
    if (!server.start())
        QSKIP(qPrintable(server.skipReason()));
    Site site = server.site();
    // The id has to match both the keyring entry and the fixture's selected id, or the window
    // would have no selected site and no password for it.
    site.id = siteA;
    site.name = QStringLiteral("慢");
    // With a password at hand, its absence from the log means that the login was stopped, not that
    // there was nothing to send.
    KeychainStore::setPassword(server.password(), siteA);
    WindowFixture f({site}, siteA);
    QVERIFY(f.show());
    auto* remote = f.window->findChild<RemotePane*>();
    BarButton* connect = barButton(remote, QStringLiteral("连接"));
    BarButton* disconnect = barButton(remote, QStringLiteral("断开"));
    QAction* item = f.window->connectionAction();

    if (byMenu)
        QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
    else
        QTest::mouseClick(connect, Qt::LeftButton);
    // Read straight after the input: the swap of the two buttons and the menu text may not wait
    // for the server's answer.
    QVERIFY(f.store->connecting());
    QVERIFY(!connect->isVisible());
    QVERIFY(disconnect->isVisible());
    QVERIFY(disconnect->isEnabled());
    QCOMPARE(item->text(), QStringLiteral("断开"));
    // Waits until the login has really begun, so that the next step falls inside the 3000 ms for
    // which the server holds the request. Ending the attempt earlier would keep the password out
    // of the log without proving anything about the login.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(authLog).contains("begin"), 30000);

    // The same shortcut now means the opposite, because the action follows the state of the
    // connection.
    if (byMenu)
        QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
    else
        QTest::mouseClick(disconnect, Qt::LeftButton);
    // The attempt is over for Store at once, while the status and the socket settle afterwards,
    // hence the two waits that follow.
    QVERIFY(!f.store->connecting());
    QTRY_COMPARE_WITH_TIMEOUT(f.store->status(), QStringLiteral("未连接"), 30000);
    // Counts the connections on the server's port: at 0 no half-finished login is left open behind
    // the window.
    QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 0, 30000);
    // Read only after the connection is gone, when nothing more can reach the server; an earlier
    // look could miss a password still on its way.
    QVERIFY2(!fileBytes(authLog).contains("password"), fileBytes(authLog).constData());
    QVERIFY(!f.store->connected());
    QVERIFY(connect->isVisible());
    QVERIFY(connect->isEnabled());
    QVERIFY(!disconnect->isVisible());
    QCOMPARE(item->text(), QStringLiteral("连接"));
    KeychainStore::deletePassword(siteA);
}

// Uses flash to set Store's toast directly, so no site or connection is needed to see the widget
// follow it.
void TestBrowserView::toastFollowsStore()
{
    WindowFixture f;
    QVERIFY(f.show());
    Toast* toast = f.window->browser()->toast();
    QVERIFY(!toast->isVisible());

    f.store->flash(QStringLiteral("已断开"));
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), QStringLiteral("已断开"));
    // 12 below the detail area's top, centred over it, above the panes.
    const QWidget* area = toast->parentWidget();
    QCOMPARE(toast->y(), 12);
    QVERIFY(qAbs(toast->geometry().center().x() - area->rect().center().x()) <= 1);
    QVERIFY(area->childAt(toast->geometry().center()) != toast); // lets clicks through
    // Qt draws siblings in the order of the parent's children and raise() moves a widget to the
    // end, so being last means lying on top of the panes.
    QCOMPARE(area->children().last(), toast);

    // A second message while the first is still up replaces its text in the same widget; there is
    // no queue to wait for.
    f.store->flash(QStringLiteral("先选一个站点"));
    QCOMPARE(toast->text(), QStringLiteral("先选一个站点"));
    // The toast goes by itself, and Store's text is emptied as well, so the widget and Store agree
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
    QVERIFY(f.store->toast().isEmpty());
}

void TestBrowserView::removedSiteComesBackByUndo()
{
    // The site's menu, opened and chosen from by the keyboard, removes it
    // without a question; the toast's "撤销" (its button, or Ctrl+Z) brings
    // it back where it was, selected, with its keyring password.
    const QString siteB = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
    // Stored before the removal, so that there is an entry for the removal to delete and for the
    // undo to bring back.
    KeychainStore::setPassword(QStringLiteral("pw-undo"), siteA);
    WindowFixture f({testSite(siteA, QStringLiteral("备份机")), testSite(siteB, QStringLiteral("另一台"))},
                    siteA);
    QVERIFY(f.show());
    // The whole list is kept for comparison: the undo must restore each site's fields and its
    // place, not just its id.
    const QList<Site> before = f.store->sites();
    QListView* list = f.window->findChild<SiteList*>()->list();
    Toast* toast = f.window->browser()->toast();

    // The second round removes the site that the first undo restored, so it also shows that a
    // restored site can be removed and brought back again.
    for (const bool byKey : {true, false}) {
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        // Focus arrives through the event loop, and the keyboard menu event below stands for one
        // sent to the focused widget.
        QTRY_VERIFY(list->hasFocus());
        // The menu key, as the desktop's platform delivers it: a keyboard
        // menu event to the focused widget, at its current row.
        const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &menuKey);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The first Down activates the first item and the second Down the next one. The comparison
        // after it makes sure that Return will hit 删除 and nothing else.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("删除"));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(f.store->sites().size(), 1);
        QCOMPARE(f.store->sites().first().id, siteB);
        // The scripted dialogs note what they are asked, so an empty list proves that no
        // confirmation came up.
        QVERIFY(f.dialogs.asked.isEmpty());
        // The password leaves the keyring at the removal and not when the toast goes, so the undo
        // has to write it back.
        QCOMPARE(KeychainStore::password(siteA), QString());
        QCOMPARE(f.store->toast(), QStringLiteral("已删除 备份机"));
        QVERIFY(toast->isVisible());
        QVERIFY(toast->actionButton()->isVisible());
        QCOMPARE(toast->actionButton()->text(), QStringLiteral("撤销"));
        // A button reaching beyond the toast would be clipped, and its hidden part could not be
        // clicked.
        QVERIFY(toast->rect().contains(toast->actionButton()->geometry()));

        if (byKey)
            QTest::keyClick(f.window.get(), Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::mouseClick(toast->actionButton(), Qt::LeftButton);
        // Compared without a wait: the undo has to be complete when the key or the click has been
        // handled.
        QCOMPARE(f.store->sites(), before);
        QCOMPARE(f.store->selectedSiteID(), siteA);
        QCOMPARE(KeychainStore::password(siteA), QStringLiteral("pw-undo"));
        QCOMPARE(f.store->toast(), QStringLiteral("已恢复 备份机"));
        // The message about the restored site offers no undo of its own.
        QVERIFY(!toast->actionButton()->isVisible());
        QCOMPARE(rowOf(list, siteA), 0);
    }
    // Brought back for good: the next start lists it too.
    Store restarted(f.dialogs);
    QCOMPARE(restarted.sites(), before);
    KeychainStore::deletePassword(siteA);
}

// Checks each shortcut by its effect on Store, on a first start with no sites at all.
void TestBrowserView::shortcuts()
{
    WindowFixture f;
    QVERIFY(f.show());
    QCOMPARE(f.window->connectionAction()->text(), QStringLiteral("连接"));

    // Ctrl+K with nothing selected: connect answers with its toast.
    QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(f.store->toast(), QStringLiteral("先选一个站点"));

    QTest::keyClick(f.window.get(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(f.store->showSiteEditor());
    SiteEditor* editor = f.window->browser()->siteEditor();
    QTRY_VERIFY(editor->isVisible());
    // Window-modal: while the editor is open it blocks input to its parent window.
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(f.window->addSiteAction()->text(), QStringLiteral("添加站点"));
}

void TestBrowserView::localSelectionBothWays()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString a = f.path(QStringLiteral("a.txt"));
    const QString b = f.path(QStringLiteral("b.txt"));
    QCOMPARE(rowOf(table, f.path(QStringLiteral("sub"))), 0); // folders first

    // Clicks write Store's selection.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(table, rowOf(table, a)));
    // A plain click selects that row alone; the click with Ctrl below adds to it.
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowCentre(table, rowOf(table, b)));
    QCOMPARE(f.store->localSelection(), (QSet<QString>{a, b}));

    // Store's selection moves the highlight.
    f.store->setLocalSelection({b});
    QCOMPARE(shownSelection(table), QStringList{b});

    // A listing that prunes the selection clears the highlight with it.
    QVERIFY(QFile::remove(b));
    // The file is deleted behind Store's back, so the selection still names it until this new
    // listing drops ids that no longer exist.
    f.store->refreshLocal();
    QVERIFY(f.store->localSelection().isEmpty());
    QVERIFY(shownSelection(table).isEmpty());
    QCOMPARE(rowOf(table, b), -1);

    // A listing that keeps a selected entry keeps its highlight.
    f.store->setLocalSelection({a});
    // A view loses its selection when its model is reset, so after a listing the highlight has to
    // be set again from Store's selection.
    f.store->refreshLocal();
    QCOMPARE(shownSelection(table), QStringList{a});
}

void TestBrowserView::summaryUnderThePanes()
{
    // The local pane counts what it lists, then what is selected; the remote pane, not connected, says
    // nothing.
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QLabel* summary = f.window->findChild<LocalPane*>()->findChild<FilePane*>()->summary();
    QVERIFY(summary->isVisible());
    // Each file holds the 7 bytes of "pelinor", so 2 × 7 = 14. The folder is counted by number but
    // adds nothing to the size.
    QCOMPARE(summary->text(), QStringLiteral("2 个文件和 1 个目录。大小总共 14 B"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      rowCentre(table, rowOf(table, f.path(QStringLiteral("a.txt")))));
    QCOMPARE(summary->text(), QStringLiteral("已选 1 个文件，共 7 B"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowCentre(table, rowOf(table, f.path(QStringLiteral("sub")))));
    // Adding the folder changes the count and leaves the size at 7 B.
    QCOMPARE(summary->text(), QStringLiteral("已选 1 个文件和 1 个目录，共 7 B"));
    doubleClick(f, table, rowOf(table, f.path(QStringLiteral("sub"))));
    // Opening the folder also ends the selection, so the line describes the new listing; otherwise
    // it would still speak of the two rows picked above.
    QCOMPARE(summary->text(), QStringLiteral("空目录"));
    QVERIFY(!f.window->findChild<RemotePane*>()->findChild<FilePane*>()->summary()->isVisible());
}

void TestBrowserView::doubleClickOpensLocalFolder()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString sub = f.path(QStringLiteral("sub"));
    doubleClick(f, table, rowOf(table, sub));
    // The folder's id is its full path, so the same string serves to find the row and to check
    // where Store went.
    QCOMPARE(f.store->localURL().toLocalFile(), sub);
    QCOMPARE(f.window->findChild<LocalPane*>()->findChild<PathLabel*>()->text(), sub);
    QCOMPARE(table->model()->rowCount(), 0);

    // A file uploads, which without a connection ends in the toast.
    f.store->localUp();
    doubleClick(f, table, rowOf(table, f.path(QStringLiteral("a.txt"))));
    QCOMPARE(f.store->toast(), QStringLiteral("还没有连接"));
    // The refusal comes before anything is queued: no transfer is left waiting for a later
    // connection.
    QVERIFY(f.store->transfers().isEmpty());
}

void TestBrowserView::localLinks()
{
    // A link shows as a link, its target in the tooltip; a link to a folder
    // opens as that folder.
    WindowFixture f;
    // A relative target is resolved from the folder that holds the link, and the tooltips below
    // are expected to show this short form.
    QVERIFY(QFile::link(QStringLiteral("sub"), f.path(QStringLiteral("to-sub"))));
    QVERIFY(QFile::link(QStringLiteral("a.txt"), f.path(QStringLiteral("to-a"))));
    QFile inner(f.path(QStringLiteral("sub/inner.txt")));
    QVERIFY(inner.open(QIODevice::WriteOnly));
    inner.close();
    // The links and the inner file were made after the fixture built Store, so a listing taken at
    // its start would not hold them.
    f.store->refreshLocal();
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const int toSub = rowOf(table, f.path(QStringLiteral("to-sub")));
    const int toA = rowOf(table, f.path(QStringLiteral("to-a")));
    const int sub = rowOf(table, f.path(QStringLiteral("sub")));
    const int a = rowOf(table, f.path(QStringLiteral("a.txt")));
    // rowOf gives -1 for a row that is not there; stopping here keeps such an index out of the
    // icon and tooltip checks.
    QVERIFY(toSub >= 0 && toA >= 0);
    // Compared pixel by pixel at the same size, so the shape and the tint must both match.
    QCOMPARE(rowIcon(table, toSub),
             Icons::tinted(Icons::Shape::folderLink, Theme::accent(), 16).pixmap(16).toImage());
    QCOMPARE(rowIcon(table, toA),
             Icons::tinted(Icons::Shape::fileLink, Theme::muted(), 16).pixmap(16).toImage());
    QVERIFY(rowIcon(table, toSub) != rowIcon(table, sub));
    QVERIFY(rowIcon(table, toA) != rowIcon(table, a));
    QCOMPARE(rowToolTip(table, toSub), QStringLiteral("链接到 sub"));
    QCOMPARE(rowToolTip(table, toA), QStringLiteral("链接到 a.txt"));
    QCOMPARE(rowToolTip(table, sub), QString());
    QCOMPARE(table->model()->index(toSub, 1).data().toString(), QStringLiteral("—"));
    // The size is that of the file behind the link, 7 bytes, and not the 5 characters of the
    // target's name "a.txt".
    QCOMPARE(table->model()->index(toA, 1).data().toString(), QStringLiteral("7 B"));

    table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    table->setCurrentIndex(table->model()->index(toSub, 0));
    QTest::keyClick(table, Qt::Key_Return);
    // The path keeps the link's name and is not resolved to "sub", so the ids of the entries
    // inside start with "to-sub/" too.
    QCOMPARE(f.store->localURL().toLocalFile(), f.path(QStringLiteral("to-sub")));
    QCOMPARE(rowOf(table, f.path(QStringLiteral("to-sub/inner.txt"))), 0);
}

void TestBrowserView::contextMenuActsOnClickedRow()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString a = f.path(QStringLiteral("a.txt"));
    // Selects one entry and then clicks on another, so that a command acting on the selection
    // gives a different result from one acting on the clicked row.
    f.store->setLocalSelection({a});

    // A right-click on the unselected folder leaves the selection alone...
    QMenu* menu = openRowMenu(f, table, rowOf(table, f.path(QStringLiteral("sub"))));
    QVERIFY(menu);
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    // Separators are actions with an empty text, which explains the empty strings. The calls of
    // at() below count positions in this same list.
    QCOMPARE(titles, (QStringList{QStringLiteral("打开"), QStringLiteral("上传"), QString(),
                                  QStringLiteral("新建文件夹"), QStringLiteral("重命名"),
                                  QStringLiteral("移到回收站"), QString(), QStringLiteral("属性")}));
    QVERIFY(!menu->actions().at(1)->isEnabled()); // not connected

    // ...and "打开" opens the clicked folder, not the selected file.
    menu->actions().at(0)->trigger();
    // Triggering an action from code does not close the popup, and an open one would take the
    // input that follows.
    menu->close();
    QCOMPARE(f.store->localURL().toLocalFile(), f.path(QStringLiteral("sub")));
}

void TestBrowserView::filterLeavesRowsOut()
{
    // Declared before the fixture, so it is in place when Store starts and, as locals go in
    // reverse order, is still there when Store ends.
    const PrivateTrash trash;
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    NameFilterBar* bar = f.window->findChild<LocalPane*>()->findChild<NameFilterBar*>();
    QVERIFY(bar && !bar->isVisible());
    const QString a = f.path(QStringLiteral("a.txt"));
    const QString b = f.path(QStringLiteral("b.txt"));
    const QString sub = f.path(QStringLiteral("sub"));
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.store->localSelection(), (QSet<QString>{a, b, sub}));

    // Ctrl+F opens the field; what it does not match leaves the rows and
    // the selection at each key.
    QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), bar->field());
    // "?" stands for one character and case does not matter, so "?.TXT" matches a.txt and b.txt
    // but not "sub". The keys arrive one at a time, and as the selection is pruned at each of
    // them, the partial patterns must go on matching both files.
    QTest::keyClicks(bar->field(), QStringLiteral("?.TXT"));
    QCOMPARE(f.store->localFilter(), QStringLiteral("?.TXT"));
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(rowOf(table, sub), -1);
    QCOMPARE(f.store->localSelection(), (QSet<QString>{a, b}));
    // Turns "?.TXT" into "?.TX" and then into "?.TXT*", which still matches the same two files.
    QTest::keyClick(bar->field(), Qt::Key_Backspace);
    QTest::keyClicks(bar->field(), QStringLiteral("T*"));
    QCOMPARE(table->model()->rowCount(), 2);
    QTest::keyClick(bar->field(), Qt::Key_A, Qt::ControlModifier); // the field's text, not the rows
    // Replaces the selected text, leaving the filter at "a": a.txt contains it, b.txt and "sub" do
    // not.
    QTest::keyClicks(bar->field(), QStringLiteral("a"));
    QCOMPARE(table->model()->rowCount(), 1);

    // Down goes on to the table with the filter kept; select all and the
    // command take the visible row alone.
    QTest::keyClick(bar->field(), Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});
    // The answer must be queued before the key, because the question is asked while Delete is
    // being handled.
    f.dialogs.confirms.push_back(true);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(f.dialogs.asked, QStringList{QStringLiteral("把 a.txt 移到回收站？")});
    QVERIFY(!QFile::exists(a));
    // b.txt was selected earlier and exists all along, but the filter hides it, so the command
    // must not touch it.
    QVERIFY(QFile::exists(b));
    QCOMPARE(trash.names(), QStringList{QStringLiteral("a.txt")});

    // Escape clears the filter and hides the field: every row is back.
    QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar->field());
    QTest::keyClicks(bar->field(), QStringLiteral("zzz"));
    QCOMPARE(table->model()->rowCount(), 0);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(f.store->localFilter().isEmpty());
    // The two rows are "sub" and b.txt, since a.txt is in the trash by now.
    QCOMPARE(table->model()->rowCount(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), table);
}

void TestBrowserView::localPropertiesByKey()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString a = f.path(QStringLiteral("a.txt"));
    // Sets mode 0640 outright, so the test does not depend on the umask under which the fixture
    // made the file.
    QVERIFY(QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    f.store->setLocalSelection({a});
    table->setFocus(Qt::TabFocusReason);
    // Queued before the key that opens the dialog. Going from 0640 to 0604 takes the group's read
    // bit away and gives one to others, so both clearing and setting are tested; the two empty
    // fields ask for no other change.
    f.dialogs.propertyAnswers.push_back(PermissionChange{0604, std::nullopt, std::nullopt});

    QTest::keyClick(table, Qt::Key_Return, Qt::AltModifier);
    QTRY_COMPARE(f.store->toast(), QStringLiteral("已修改 1 项的权限"));
    const EntryProperties& asked = f.dialogs.propertiesAsked.constFirst();
    QCOMPARE(asked.name, QStringLiteral("a.txt"));
    QCOMPARE(asked.size, 7);
    QCOMPARE(asked.permissions, std::optional<quint32>(0640));
    // QFileInfo also reports what the current user may do, as separate flags. The mask keeps just
    // the nine owner, group and other bits, so the comparison is with the file's mode alone.
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(a).permissions() & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
}

void TestBrowserView::sizeLimits()
{
    WindowFixture f;
    QVERIFY(f.show());
    QSplitter* split = f.window->browser()->sidebarSplitter();
    const QWidget* sidebar = split->widget(0);
    QCOMPARE(sidebar->width(), 260);
    // Asks for less and then for more than the sidebar allows: 100 ends at 220 and 600 at 340. The
    // window must be visible for the splitter to have real widths to share out.
    split->setSizes({100, 2000});
    QCOMPARE(sidebar->width(), 220);
    split->setSizes({600, 2000});
    QCOMPARE(sidebar->width(), 340);

    // The minimum holds the content, not the menu bar with it: the panes
    // keep their own minimum width.
    f.window->resize(400, 300);
    // The request for 400 by 300 is below the minimum, so the window has to stay larger; the
    // central widget is measured because the menu bar is not part of its height.
    QTRY_VERIFY(f.window->centralWidget()->width() >= 980 && f.window->centralWidget()->height() >= 620);
    for (QWidget* pane : {static_cast<QWidget*>(f.window->findChild<LocalPane*>()),
                          static_cast<QWidget*>(f.window->findChild<RemotePane*>())})
        QVERIFY2(pane->width() >= 380 && pane->height() >= 320,
                 qPrintable(QStringLiteral("%1×%2").arg(pane->width()).arg(pane->height())));
}

// Measures the buttons at the narrowest window, where titles are the first to be cut off or pushed
// over one another, then checks that the tables line up there and in a wide window.
void TestBrowserView::toolbarsAtMinimumWidth()
{
    WindowFixture f({testSite(siteA, QStringLiteral("家里"))}, siteA);
    // Nothing is this small; the request just makes the window take its minimum size.
    f.window->resize(1, 1);
    QVERIFY(f.show());
    // Makes sure that the window really is near its minimum, as the checks below would prove
    // little in a wide one.
    QTRY_VERIFY(f.window->centralWidget()->width() < 1000);
    for (QWidget* pane : {static_cast<QWidget*>(f.window->findChild<LocalPane*>()),
                          static_cast<QWidget*>(f.window->findChild<RemotePane*>())}) {
        // Holds the places of the buttons already visited. Each new one is compared with those
        // before it, so every pair is checked once.
        QList<QRect> taken;
        const QList<BarButton*> buttons = pane->findChildren<BarButton*>();
        for (const BarButton* button : buttons) {
            if (!button->isVisible())
                continue;
            // The title fits the room the style gives the label.
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // Measured in fractions of a pixel; whole numbers could round a title that is slightly
            // too wide down to one that fits.
            const qreal needed = QFontMetricsF(button->font()).horizontalAdvance(button->text());
            QVERIFY2(needed <= room.width(),
                     qPrintable(button->text() +
                                QStringLiteral(" needs %1, has %2").arg(needed).arg(room.width())));
            // Whole inside its pane, overlapping no other button.
            const QRect at(button->mapTo(pane, QPoint()), button->size());
            QVERIFY2(pane->rect().contains(at), qPrintable(button->text()));
            for (const QRect& other : std::as_const(taken))
                QVERIFY2(!other.intersects(at), qPrintable(button->text()));
            taken.append(at);
        }
        // Without this the loop would also pass if it found no visible button at all.
        QVERIFY(taken.size() >= 4);
    }
    // The remote buttons take two rows there; the tables still start level.
    const auto top = [&f](const QWidget* w) { return w->mapTo(f.window.get(), QPoint()).y(); };
    auto* remote = f.window->findChild<RemotePane*>();
    // Shows that the buttons really wrap at this width; otherwise the level tables below would
    // prove nothing about two rows.
    QVERIFY(top(barButton(remote, QStringLiteral("删除"))) > top(barButton(remote, QStringLiteral("上级"))));
    const EntryTable* remoteTable = remote->findChild<EntryTable*>();
    QTRY_COMPARE(top(localTable(f)), top(remoteTable));
    QCOMPARE(top(localTable(f)->horizontalHeader()), top(remoteTable->horizontalHeader()));
    // And again once the window is wide enough for one row: both panes grow.
    f.window->resize(1600, 800);
    // Waits until the new width has reached both panes, since the checks below measure positions
    // that depend on it.
    QTRY_VERIFY(remote->width() > 500 && f.window->findChild<LocalPane*>()->width() > 500);
    QTRY_COMPARE(top(barButton(remote, QStringLiteral("删除"))),
                 top(barButton(remote, QStringLiteral("上级"))));
    // Level at one row's height: no spare room left under the buttons.
    const int oneRow = top(barButton(remote, QStringLiteral("上级"))) +
                       barButton(remote, QStringLiteral("上级"))->height() + 10;
    // The table starts 10 below the bottom of the single button row: with a button at 60 that is
    // 28 high, at 60 + 28 + 10 = 98. A toolbar still holding the height of two rows would push it
    // further down.
    QTRY_COMPARE(top(remoteTable), oneRow);
    QCOMPARE(top(localTable(f)), oneRow);
}

void TestBrowserView::pathElision_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width"); // 0: the label's own preferred width
    QTest::addColumn<QString>("shown");
    QTest::newRow("root") << QStringLiteral("/") << 0 << QStringLiteral("/");
    QTest::newRow("short") << QStringLiteral("/home") << 0 << QStringLiteral("/home");
    QTest::newRow("two folders") << QStringLiteral("/home/uitest") << 0 << QStringLiteral("/home/uitest");
    QTest::newRow("roomy") << QStringLiteral("/home/uitest") << 400 << QStringLiteral("/home/uitest");
    // An empty expected text marks the case in which the path must be cut. The exact cut depends
    // on the font, so the test checks its properties instead.
    QTest::newRow("too long") << QStringLiteral("/srv/backups/2024/photos/holiday") << 140 << QString();
}

void TestBrowserView::pathElision()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(QString, shown);
    PathLabel label;
    label.setFont(Theme::path());
    label.setText(path);
    // The size hint depends on both font and text, so it may be asked for only after the two have
    // been set.
    label.resize(width > 0 ? width : label.sizeHint().width(), label.sizeHint().height());
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // The label is a window of its own here, and a platform may refuse a requested width; the
    // elision checks hold only for the width that was asked for.
    QCOMPARE(label.width(), width > 0 ? width : label.sizeHint().width());
    if (!shown.isEmpty()) {
        QCOMPARE(label.shownText(), shown);
        // A path shown whole needs no tooltip; one appears only when something has been cut.
        QVERIFY(label.toolTip().isEmpty());
        return;
    }
    // Cut at its head, keeping the last folders, and whole in the tooltip.
    const QString cut = label.shownText();
    QVERIFY2(cut.startsWith(QStringLiteral("…")), qPrintable(cut));
    QVERIFY2(cut.endsWith(QStringLiteral("/holiday")), qPrintable(cut));
    QVERIFY(QFontMetricsF(label.font()).horizontalAdvance(cut) <= width);
    QCOMPARE(label.toolTip(), path);
}

void TestBrowserView::panePathsInTheWindow()
{
    // The local folder's path shows whole when the header has room for it.
    WindowFixture f;
    f.window->resize(1280, 800);
    QVERIFY(f.show());
    const PathLabel* path = f.window->findChild<LocalPane*>()->findChild<PathLabel*>();
    // The header gets its final width from the layout, which may still be at work when the window
    // becomes active.
    QTRY_COMPARE(path->shownText(), f.store->localURL().toLocalFile());
}

void TestBrowserView::statusStaysOneLine()
{
    WindowFixture f;
    f.window->resize(1280, 800);
    QVERIFY(f.show());
    auto* panes = f.window->findChild<LocalPane*>();
    // Measured while the status is short, as the height that a long one must not change.
    const int paneHeight = panes->height();
    auto* status = f.window->findChild<TransferSection*>()->findChild<PathLabel*>();
    QCOMPARE(status->text(), f.store->status());
    const int lineHeight = status->height();

    // A long error: one line, elided at its end, whole in the tooltip; the
    // panes do not move.
    const QString error = QStringLiteral("连接失败：") + QString(150, QChar(u'长')) + QStringLiteral("。");
    // Set on the label itself, so Store's status stays as it was. The text has 5 + 150 + 1 = 156
    // wide characters, which forces the elision.
    status->setText(error);
    // Lets a layout change caused by the new text take place first; without it the heights below
    // would be the old ones and could not fail.
    QApplication::processEvents();
    QCOMPARE(status->height(), lineHeight);
    QCOMPARE(panes->height(), paneHeight);
    // The same kind of label cuts a pane's path at its head, but here the beginning of the message
    // is what must stay readable.
    QVERIFY(status->shownText().endsWith(QStringLiteral("…")));
    QCOMPARE(status->toolTip(), error);

    // A short status takes its own width, whole.
    status->setText(QStringLiteral("已连接 家里"));
    QApplication::processEvents();
    QCOMPARE(status->shownText(), QStringLiteral("已连接 家里"));
}

void TestBrowserView::layoutRemembered()
{
    // The transfer section starts low; its divider gives it more room. The
    // window's size and the dividers come back at the next start.
    QSize size;
    // Declared outside the block, as these values have to outlast the first window for the
    // comparison with the second.
    QList<int> sidebar, detail;
    {
        WindowFixture f;
        f.window->resize(1300, 900);
        QVERIFY(f.show());
        QSplitter* split = f.window->browser()->detailSplitter();
        auto* section = f.window->findChild<TransferSection*>();
        const int low = section->height();
        QCOMPARE(low, section->minimumSizeHint().height());
        // The two sizes add up to the splitter's whole height, which must hold the handle as well,
        // so the section may get a little less than 200 more. The check below therefore asks for
        // just over 150.
        split->setSizes({split->height() - low - 200, low + 200});
        QVERIFY(section->height() > low + 150);
        f.window->browser()->sidebarSplitter()->setSizes({300, 999});
        f.window->close(); // saves
        // Read after closing, so these are the sizes that were there to be saved, including any
        // that the splitter adjusted.
        size = f.window->size();
        sidebar = f.window->browser()->sidebarSplitter()->sizes();
        detail = split->sizes();
    }
    // A second window on the same settings (the fixture clears them: build it by hand).
    ScriptedDialogs dialogs;
    // The first fixture is gone by now, so what this Store and window know can only come from the
    // settings.
    Store store(dialogs);
    AppWindow window(store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), size);
    QTRY_COMPARE(window.browser()->sidebarSplitter()->sizes(), sidebar);
    QCOMPARE(window.browser()->detailSplitter()->sizes(), detail);
}

void TestBrowserView::sortRemembered()
{
    // The order chosen by a column's title comes back at the next start.
    QTemporaryDir folder; // outlives the first window's fixture
    // Name and size give opposite orders: a.txt comes first by name, big.bin first by descending
    // size. The first file in the list is thus enough to tell which order is in use.
    for (const auto& [name, size] : {std::pair{"big.bin", 4096}, std::pair{"a.txt", 10}}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    // Folders are listed first in either order, so "sub" holds row 0 and the first file is at
    // index 1.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    {
        WindowFixture f;
        // The folder dialog takes its answer from this queue, so it must be filled before
        // chooseLocalRoot asks. The fixture's own files would not do, as they are all of one size.
        f.dialogs.folders.push_back(folder.path());
        f.store->chooseLocalRoot();
        QCOMPARE(f.store->localItems().at(1).name, QStringLiteral("a.txt"));
        QVERIFY(f.show());
        QHeaderView* header = localTable(f)->horizontalHeader();
        // Ten pixels into the section keeps the press on the title and clear of its edge, where it
        // would drag the column's width instead.
        const QPoint title(header->sectionViewportPosition(EntryTableModel::sizeColumn) + 10,
                           header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
        // The first click chooses the size column, the second turns its order round to descending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(f.store->localSort(), (EntrySort{EntrySort::Key::size, true}));
        QCOMPARE(f.store->localItems().at(1).name, QStringLiteral("big.bin"));
        f.window->close();
    }
    ScriptedDialogs dialogs;
    Store store(dialogs);
    AppWindow window(store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(store.localSort(), (EntrySort{EntrySort::Key::size, true}));
    // The two panes keep separate orders: sorting the local one leaves the remote one at its
    // default.
    QCOMPARE(store.remoteSort(), EntrySort());
    const EntryTable* table = window.findChild<LocalPane*>()->findChild<EntryTable*>();
    // Rows in the right order are not enough: the header's arrow has to be restored along with
    // them.
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), int(EntryTableModel::sizeColumn));
    QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(table->model()->index(1, 0).data().toString(), QStringLiteral("big.bin"));
    // With the default order no column is marked, which the header reports as section -1.
    QCOMPARE(
        window.findChild<RemotePane*>()->findChild<EntryTable*>()->horizontalHeader()->sortIndicatorSection(),
        -1);
}

void TestBrowserView::optionalColumnsRemembered()
{
    // 权限 and 所有者/组 are off at first; turned on from the header's menu, they come back at the next
    // start.
    {
        WindowFixture f;
        // Sets mode 0644 outright, so that the text expected in the column below does not depend
        // on the umask; the refresh then makes Store read it again.
        QFile::setPermissions(f.path(QStringLiteral("a.txt")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        f.store->refreshLocal();
        QVERIFY(f.show());
        EntryTable* table = localTable(f);
        QVERIFY(table->isColumnHidden(EntryTableModel::permissionsColumn));
        QVERIFY(table->isColumnHidden(EntryTableModel::ownersColumn));
        QHeaderView* header = table->horizontalHeader();
        const QPoint title(header->sectionViewportPosition(EntryTableModel::nameColumn) + 10,
                           header->height() / 2);
        // Sent through the native window, like a real right-click, so Qt has to deliver it to the
        // header and not to the table's rows.
        QTest::mouseClick(f.window->windowHandle(), Qt::RightButton, {},
                          header->viewport()->mapTo(f.window.get(), title));
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList titles;
        for (const QAction* action : menu->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("权限"), QStringLiteral("所有者/组")}));
        // The first item is 权限, as the comparison of the titles has just shown; 所有者/组 stays off so
        // that the two choices can be told apart after the restart.
        menu->actions().constFirst()->trigger();
        menu->close();
        QVERIFY(!table->isColumnHidden(EntryTableModel::permissionsColumn));
        QVERIFY(table->isColumnHidden(EntryTableModel::ownersColumn));
        const int row = rowOf(table, f.path(QStringLiteral("a.txt")));
        QCOMPARE(table->model()->index(row, EntryTableModel::permissionsColumn).data().toString(),
                 QStringLiteral("rw-r--r--"));
        // Owner and group are asked of the system, so the test holds for any account it runs
        // under. The model answers for this column even while the view hides it.
        const QFileInfo info(f.path(QStringLiteral("a.txt")));
        QCOMPARE(table->model()->index(row, EntryTableModel::ownersColumn).data().toString(),
                 info.owner() + QLatin1Char('/') + info.group());
        // The remote pane keeps its own choice.
        QVERIFY(f.window->findChild<RemotePane*>()->findChild<EntryTable*>()->isColumnHidden(
            EntryTableModel::permissionsColumn));
        f.window->close();
    }
    ScriptedDialogs dialogs;
    Store store(dialogs);
    AppWindow window(store);
    // This window is never shown: the choice of columns has to be restored while it is being
    // built.
    const EntryTable* table = window.findChild<LocalPane*>()->findChild<EntryTable*>();
    QVERIFY(!table->isColumnHidden(EntryTableModel::permissionsColumn));
    QVERIFY(table->isColumnHidden(EntryTableModel::ownersColumn));
}

// Supplies main() with a QApplication and runs the slots above. The .moc file has to be included
// after it because a class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(TestBrowserView)
#include "tst_browserview.moc"
