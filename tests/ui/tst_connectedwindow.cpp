/*
 * Runs the main window against one sshd that all the tests share, sending key and mouse events to
 * the widgets and reading the outcome from the store, the scripted dialogs, the table and the
 * files on disk. The server is started once with a folder and two small files. A fresh connected
 * window is then built before each test and destroyed after it, so state passes between tests
 * through the server's folder and not through the window. Tests that add files record them for
 * removal, because other tests count on exactly three entries. Work on the server finishes later
 * than the key press that starts it, hence the waits between an action and its check.
 */
#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/EntryTableModel.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/NameFilterBar.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteList.h"
#include "ui/sites/SiteListModel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferFilterModel.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/widgets/ItemRoles.h"
#include "ui/widgets/PathLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <sys/stat.h>

// The window with a connection open to a real sshd: the remote pane's
// enabling rules and selection (a command acts on a row the user sees, the
// first in the order shown), the connection menu item, transfer rows.
class TestConnectedWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once, then init and cleanup around each test function, and around
    // each data row of remoteKeys. The other slots run as tests in the order declared here.
    void initTestCase();
    void init();
    void cleanup();
    void remotePaneWhileConnected();
    void remoteSelectionBothWays();
    void connectionMenuItem();
    void transferRowFinishes();
    void remoteKeys_data();
    void remoteKeys();
    void connectedSiteMarked();
    void removingTheConnectedSiteDisconnects();
    void secondSiteWhileConnected();
    void hiddenEntryLeavesTheSelection();
    void commandsTakeTheFirstRowShown();
    void currentRowSurvivesRelistAndRename();
    void remoteLinks();
    void typedPathMustBeAFolder();
    void editOpensInTheDesktopApplication();
    void filteredRowsAreNotDownloaded();
    void filterEndsWithTheConnection();
    void remotePropertiesFromTheMenu();

public:
    // Where the desktop is asked to open file URLs.
    Q_INVOKABLE void openedByDesktop(const QUrl& url) { m_desktopOpened << url.toLocalFile(); }

private:
    QString remotePath(const QString& name) const { return RemoteItem::join(m_sshd.remoteFolder(), name); }
    // -1 when the table shows no such row, be it absent from the server, hidden or filtered out.
    int rowNamed(const QString& name) const { return rowOf(m_table, remotePath(name)); }
    void click(const QString& name, Qt::KeyboardModifiers modifiers = {});
    // Puts the files (removed again after the test) and lists them with F5
    // from the focused table.
    void relistWith(const QList<std::pair<QString, QByteArray>>& files);
    // Waits up to 30 seconds for the store to finish what it is doing. Call it after the action
    // that starts the work, since it returns at once when the store is idle.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000); }

    // Outlives every window: started in initTestCase and shared by all tests, so a test that
    // changes its files has to put them back.
    SshdServer m_sshd;
    // Replaced for each test. It owns the window, and with it the two widgets below.
    std::unique_ptr<WindowFixture> m_f;
    // Borrowed from the window in m_f, like m_table. Both are valid only until m_f is reset, and
    // init looks them up again.
    RemotePane* m_remote = nullptr;
    EntryTable* m_table = nullptr;
    QStringList m_added; // remote paths to remove after the test
    // Lives in the test object and is not emptied by cleanup, so the test that reads it clears it
    // first.
    QStringList m_desktopOpened;
};

namespace {

// The site each test connects to. secondSiteWhileConnected adds another whose ID differs in the
// last digit.
const QString siteID = QStringLiteral("C0FFEE00-0000-0000-0000-000000000001");

} // namespace

// A skip here skips the whole run, so a machine where sshd can't start reports no failures. The
// two files hold 5 bytes each, which the tests rely on for "5 B" and for the total of 10 B.
void TestConnectedWindow::initTestCase()
{
    TestSettings::isolate();
    Theme::apply(*qApp);
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    m_sshd.makeFolder(QStringLiteral("docs"));
    m_sshd.put(QStringLiteral("a.txt"), "alpha");
    m_sshd.put(QStringLiteral("b.txt"), "bravo");
}

void TestConnectedWindow::init()
{
    openConnectedWindow(m_f, m_sshd, siteID);
    // Stops here if there is no window or no connection, before the lookups below go through the
    // pointer.
    QVERIFY(m_f && m_f->store->connected());
    m_remote = m_f->window->findChild<RemotePane*>();
    m_table = m_remote->findChild<EntryTable*>();
}

// Also runs after a failed test, which returns at its first failed check. What must not leak into
// the next test is therefore undone here and not at the end of the test.
void TestConnectedWindow::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The window goes before its files do, so it is no longer there to see them vanish.
    m_f.reset();
    // A path whose file has been renamed away is harmless: remove() returns false and the result
    // is ignored. For a symbolic link it deletes the link and leaves the target alone.
    for (const QString& added : std::as_const(m_added))
        QFile::remove(m_sshd.localPath(added));
    m_added.clear();
}

// Clicks the row that shows this name, wherever the sort order has put it. A name that isn't shown
// fails the test before a position is worked out for row -1.
void TestConnectedWindow::click(const QString& name, Qt::KeyboardModifiers modifiers)
{
    const int row = rowNamed(name);
    QVERIFY2(row >= 0, qPrintable(name));
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, modifiers, rowCentre(m_table, row));
}

// With an empty list nothing is put and the folder is just read again, which picks up links or
// permissions changed directly on the server's disk.
void TestConnectedWindow::relistWith(const QList<std::pair<QString, QByteArray>>& files)
{
    for (const auto& [name, bytes] : files)
        m_added << m_sshd.put(name, bytes);
    // The key is meant for the pane that has the focus, and focus may arrive only once events are
    // processed, so it is awaited before F5 is sent.
    m_table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    QTest::keyClick(m_table, Qt::Key_F5);
    waitIdle();
}

void TestConnectedWindow::remotePaneWhileConnected()
{
    QCOMPARE(m_remote->findChild<PathLabel*>()->text(), m_f->store->remotePath());
    QCOMPARE(m_f->store->remotePath(), m_sshd.remoteFolder());
    // The two buttons take turns by visibility, so just one of them shows at a time.
    QVERIFY(barButton(m_remote, QStringLiteral("断开"))->isVisible());
    QVERIFY(!barButton(m_remote, QStringLiteral("连接"))->isVisible());
    QVERIFY(barButton(m_remote, QStringLiteral("新建文件夹"))->isEnabled());
    // docs, a.txt and b.txt. A file left behind by another test would break this count and the
    // summary below.
    QCOMPARE(m_table->model()->rowCount(), 3);
    const QLabel* summary = m_remote->findChild<FilePane*>()->summary();
    QVERIFY(summary->isVisible());
    // 5 bytes of "alpha" and 5 of "bravo" make 10 B; the folder adds nothing to the size.
    QCOMPARE(summary->text(), QStringLiteral("2 个文件和 1 个目录。大小总共 10 B"));

    // 下载, 重命名 and 删除 act on the selection: with nothing selected they are off.
    BarButton* rename = barButton(m_remote, QStringLiteral("重命名"));
    BarButton* remove = barButton(m_remote, QStringLiteral("删除"));
    BarButton* download = barButton(m_remote, QStringLiteral("下载"));
    QVERIFY(!rename->isEnabled() && !remove->isEnabled() && !download->isEnabled());
    // An id that names no listed entry does not count.
    m_f->store->setRemoteSelection({QStringLiteral("/no/such/entry")});
    QVERIFY(!rename->isEnabled() && !remove->isEnabled() && !download->isEnabled());
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(m_table, 1));
    QVERIFY(rename->isEnabled() && remove->isEnabled() && download->isEnabled());

    // 上传 likewise, on the local side.
    BarButton* upload = barButton(m_f->window->findChild<LocalPane*>(), QStringLiteral("上传"));
    // Cleared first, so that the disabled state is checked from a known start. The next step takes
    // first() of the local items, so the local folder must not be empty.
    m_f->store->setLocalSelection({});
    QVERIFY(!upload->isEnabled());
    m_f->store->setLocalSelection({m_f->store->localItems().first().path});
    QVERIFY(upload->isEnabled());
}

// First from the table to the store by clicks, then from the store to the table, then a listing
// that changes both.
void TestConnectedWindow::remoteSelectionBothWays()
{
    // Item 0 is the folder docs, so 1 is a.txt and 2 is b.txt. They are neighbours, so the
    // Shift-click range from one to the other holds exactly these two.
    const QString a = m_f->store->remoteItems().at(1).path;
    const QString b = m_f->store->remoteItems().at(2).path;
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(m_table, rowOf(m_table, a)));
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowCentre(m_table, rowOf(m_table, b)));
    QCOMPARE(m_f->store->remoteSelection(), (QSet<QString>{a, b}));

    // Narrowing the selection in the store has to deselect b.txt in the table as well, not merely
    // keep a.txt selected.
    m_f->store->setRemoteSelection({a});
    QCOMPARE(m_table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m_table->selectionModel()->selectedRows().at(0).row(), rowOf(m_table, a));

    // A listing without the selected entry drops it from Store and table.
    const QString moved = m_sshd.localPath(a);
    // Renamed on the server's disk, behind the window's back. The file comes back from the next
    // listing under another path, so the selected id matches nothing.
    QVERIFY(QFile::rename(moved, moved + QStringLiteral(".old")));
    m_f->store->refreshRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
    QVERIFY(m_f->store->remoteSelection().isEmpty());
    QVERIFY(m_table->selectionModel()->selectedRows().isEmpty());
    // The name is put back because later tests, which share this server, expect a.txt.
    QVERIFY(QFile::rename(moved + QStringLiteral(".old"), moved));
}

void TestConnectedWindow::connectionMenuItem()
{
    // One action serves both directions. Its text names what it would do next, so it changes when
    // the connection ends.
    QAction* item = m_f->window->connectionAction();
    QCOMPARE(item->text(), QStringLiteral("断开"));
    // Ctrl+K triggers the action. Closing the session takes time, so the checks on text, path and
    // rows wait until the store is no longer connected.
    QTest::keyClick(m_f->window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
    QCOMPARE(item->text(), QStringLiteral("连接"));
    QCOMPARE(m_remote->findChild<PathLabel*>()->text(), QStringLiteral("未连接"));
    QCOMPARE(m_table->model()->rowCount(), 0);
}

void TestConnectedWindow::transferRowFinishes()
{
    // The window has more than one list view, the site list being another, so the transfer list is
    // recognised by its models: a filter whose source is the job list. A view with any other model
    // gives a null cast and is passed over.
    const auto views = m_f->window->findChildren<QListView*>();
    // The transfer list shows its filter's rows of every job.
    const auto found = std::find_if(views.begin(), views.end(), [](QListView* view) {
        const auto* filtered = qobject_cast<TransferFilterModel*>(view->model());
        return filtered && qobject_cast<TransferListModel*>(filtered->sourceModel());
    });
    QVERIFY(found != views.end());
    QListView* list = *found;
    QVERIFY(!list->isVisible()); // "还没有传输任务" instead

    const QString a = m_f->store->remoteItems().at(1).path;
    m_f->store->setRemoteSelection({a});
    QTest::mouseClick(barButton(m_remote, QStringLiteral("下载")), Qt::LeftButton);
    // No wait before this check: the row must be there as soon as the click returns, while the
    // download may still be running.
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY(list->isVisible());
    QVERIFY(list->height() <= 150);
    // Kept across the wait below. A plain index stays correct only as long as no rows come or go,
    // which holds here with a single job.
    const QModelIndex row = list->model()->index(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(row.data(TransferListModel::messageRole).toString(), QStringLiteral("完成"),
                              30000);
    QCOMPARE(row.data(TransferListModel::progressRole).toDouble(), 1.0);
    // "alpha" is 5 bytes long.
    QCOMPARE(row.data(TransferListModel::doneTextRole).toString(), QStringLiteral("5 B"));
    QCOMPARE(row.data(TransferListModel::uploadRole).toBool(), false);
    // Downloads land in the fixture's local folder under the remote name.
    QFile copy(m_f->path(QStringLiteral("a.txt")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("alpha"));
}

// An empty asked means that no dialog may appear. A prompt is recorded as title, label and
// proposed text joined by bars, a confirmation as its question alone. A folderAfter that isn't
// empty also makes remoteKeys go through its second part, on the way back up and down again.
void TestConnectedWindow::remoteKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("asked");       // the question asked, if any
    QTest::addColumn<QString>("folderAfter"); // the remote folder afterwards, below the start
    QTest::newRow("Return opens the folder")
        << int(Qt::Key_Return) << int(Qt::NoModifier) << QString() << QStringLiteral("/docs");
    QTest::newRow("F2 renames") << int(Qt::Key_F2) << int(Qt::NoModifier)
                                << QStringLiteral("重命名|新名称|a.txt") << QString();
    QTest::newRow("Delete deletes") << int(Qt::Key_Delete) << int(Qt::NoModifier)
                                    << QStringLiteral("删除 a.txt？") << QString();
    QTest::newRow("F5 relists") << int(Qt::Key_F5) << int(Qt::NoModifier) << QString() << QString();
}

void TestConnectedWindow::remoteKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, asked);
    QFETCH(QString, folderAfter);
    const QString start = m_f->store->remotePath();
    const QString docs = RemoteItem::join(start, QStringLiteral("docs"));
    const QString a = RemoteItem::join(start, QStringLiteral("a.txt"));
    // Return needs a folder to open; the other keys act on a.txt.
    const QString chosen = key == Qt::Key_Return ? docs : a;
    // NoUpdate moves the cursor without touching the selection, which is then set through the
    // store. Cursor and selection thus name the same entry, whichever of them a key goes by.
    m_table->selectionModel()->setCurrentIndex(m_table->model()->index(rowOf(m_table, chosen), 0),
                                               QItemSelectionModel::NoUpdate);
    m_f->store->setRemoteSelection({chosen});
    m_table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    // Put on the server but not listed yet. It can turn up in the table only if the key makes the
    // pane read this folder again, which tells F5 from the other keys.
    const QString later = m_sshd.put(QStringLiteral("later.txt"), "late");
    // Cancels the prompt and declines the confirmation, so a.txt keeps its name and exists for the
    // next data row. Both answers are queued for every key; one that nobody asks for stays unused.
    m_f->dialogs.prompts.push_back(std::nullopt);
    m_f->dialogs.confirms.push_back(false);

    QTest::keyClick(m_table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
    QCOMPARE(m_f->store->remotePath(), start + folderAfter);
    QCOMPARE(m_f->dialogs.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
    const bool relisted = key == Qt::Key_F5;
    // True for F5 alone. After Return the table shows docs, where this path is not listed either.
    QCOMPARE(rowOf(m_table, RemoteItem::join(start, QStringLiteral("later.txt"))) >= 0, relisted);
    QVERIFY(QFile::remove(m_sshd.localPath(later)));

    // Backspace goes back up; Ctrl+L takes a typed folder.
    if (!folderAfter.isEmpty()) {
        QTest::keyClick(m_table, Qt::Key_Backspace);
        // Both waits are needed before the next key: the path has to be back at the start, and the
        // listing has to be over.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->store->remotePath(), start, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
        QTest::keyClick(m_table, Qt::Key_L, Qt::ControlModifier);
        auto* field = m_remote->findChild<QLineEdit*>();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // A relative name, resolved against the folder shown: "docs" typed in the start folder
        // leads to docs below it.
        QTest::keyClicks(field, QStringLiteral("docs"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_f->store->remotePath(), docs, 30000);
    }
}

void TestConnectedWindow::connectedSiteMarked()
{
    QListView* list = m_f->window->findChild<SiteList*>()->list();
    // The fixture's only site, hence row 0. Disconnecting leaves the list of sites as it is, so
    // the same index is read again afterwards.
    const QModelIndex row = list->model()->index(0, 0);
    QVERIFY(row.data(SiteListModel::connectedRole).toBool());
    QTest::keyClick(m_f->window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
    QVERIFY(!row.data(SiteListModel::connectedRole).toBool());
}

void TestConnectedWindow::removingTheConnectedSiteDisconnects()
{
    // Its menu's "删除" removes it at once, closing the session first.
    QListView* list = m_f->window->findChild<SiteList*>()->list();
    QVERIFY(chooseFromRowMenu(*m_f, list, 0, QStringLiteral("删除")));
    // The site is gone from the list as soon as the menu command returns, whereas the session may
    // take longer to close. The checks that depend on the session follow the wait.
    QVERIFY(m_f->store->sites().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
    // No confirmation is asked for, even though a connection is open.
    QVERIFY(m_f->dialogs.asked.isEmpty());
    QCOMPARE(m_f->store->status(), QStringLiteral("未连接"));
    QVERIFY(m_f->store->connectedSiteID().isEmpty());
    QCOMPARE(m_table->model()->rowCount(), 0);
    QCOMPARE(m_remote->findChild<PathLabel*>()->text(), QStringLiteral("未连接"));
    QCOMPARE(m_f->window->connectionAction()->text(), QStringLiteral("连接"));
}

void TestConnectedWindow::secondSiteWhileConnected()
{
    // A double-click on another site says which one is open and offers to close it.
    const QString otherID = QStringLiteral("C0FFEE00-0000-0000-0000-000000000002");
    // Reset on its own line so that the old window is destroyed before the new one is built; the
    // assignment alone would have both alive for a moment. m_remote and m_table belonged to the
    // old window, so the rest of this test reaches its widgets through m_f.
    m_f.reset();
    m_f =
        std::make_unique<WindowFixture>(QList<Site>{serverSite(m_sshd, siteID, QStringLiteral("测试服务器")),
                                                    testSite(otherID, QStringLiteral("另一台"))},
                                        siteID);
    QVERIFY(m_f->show());
    connectWindow(*m_f, m_sshd, siteID);
    QListView* list = m_f->window->findChild<SiteList*>()->list();
    // The event goes to the native window and not to the list, so the centre of row 1, the second
    // site, is converted from the list's viewport to window coordinates.
    const QPoint at = list->viewport()->mapTo(m_f->window.get(), rowCentre(list, 1));
    QTest::mouseDClick(m_f->window->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(m_f->store->toast(), QStringLiteral("已连接到 测试服务器，先断开再连接 另一台"));
    QCOMPARE(m_f->store->toastAction(), QStringLiteral("断开"));
    QCOMPARE(m_f->store->connectedSiteID(), siteID);
    // Nothing was started by the double-click: the first site is still the connected one and no
    // attempt to reach the second is under way.
    QVERIFY(!m_f->store->busy());
    m_f->store->runToastAction();
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
}

void TestConnectedWindow::hiddenEntryLeavesTheSelection()
{
    relistWith({{QStringLiteral(".dot"), "hidden"}});
    click(QStringLiteral(".dot"));
    QCOMPARE(m_f->store->remoteSelection(), QSet<QString>{remotePath(QStringLiteral(".dot"))});
    BarButton* remove = barButton(m_remote, QStringLiteral("删除"));
    BarButton* rename = barButton(m_remote, QStringLiteral("重命名"));
    QVERIFY(remove->isEnabled());

    // Ctrl+H in the remote pane hides them there, the local pane left as it
    // was, and the hidden entry leaves the selection with its row.
    QVERIFY(m_f->window->remoteHiddenAction()->isChecked());
    QTest::keyClick(m_table, Qt::Key_H, Qt::ControlModifier);
    // Checked without a wait, as the row has to disappear at once and not after a new listing.
    QCOMPARE(rowNamed(QStringLiteral(".dot")), -1);
    QVERIFY(!m_f->window->remoteHiddenAction()->isChecked());
    QVERIFY(!m_f->store->localHiddenShown());
    QVERIFY(m_f->store->remoteSelection().isEmpty());
    QVERIFY(m_table->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!remove->isEnabled() && !rename->isEnabled());
    QVERIFY(!barButton(m_remote, QStringLiteral("下载"))->isEnabled());
    // Nothing is asked or copied: there is nothing to delete, rename or download.
    QTest::keyClick(m_table, Qt::Key_Delete);
    QTest::keyClick(m_table, Qt::Key_F2);
    QTest::mouseClick(barButton(m_remote, QStringLiteral("下载")), Qt::LeftButton);
    QVERIFY(m_f->dialogs.asked.isEmpty());
    QVERIFY(m_f->store->transfers().isEmpty());

    // Shown again, it is not selected again.
    QTest::keyClick(m_table, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(rowNamed(QStringLiteral(".dot")) >= 0);
    QVERIFY(m_f->store->remoteSelection().isEmpty());
}

void TestConnectedWindow::commandsTakeTheFirstRowShown()
{
    // 20 bytes against the 5 of a.txt and b.txt. By name c.txt comes after a.txt, by size with the
    // largest first it comes before it, so the name order can't pass for the order shown.
    relistWith({{QStringLiteral("c.txt"), "charlie, the largest"}});
    // Sorted by size, largest first, by clicking the column's title.
    QHeaderView* header = m_table->horizontalHeader();
    // The middle of the column's title: the left edge plus half the width. A section that starts
    // at 200 and is 80 wide is clicked at 240. Clicking near an edge could grab the resize handle
    // instead.
    const QPoint title(header->sectionViewportPosition(EntryTableModel::sizeColumn) +
                           header->sectionSize(EntryTableModel::sizeColumn) / 2,
                       header->height() / 2);
    const EntrySort largestFirst{EntrySort::Key::size, true};
    // One click may give the smallest first and a second click turn it round. The loop ends as
    // soon as the order is right, and after two clicks at the latest.
    for (int clicks = 0; clicks < 2 && m_f->store->remoteSort() != largestFirst; ++clicks)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    QCOMPARE(m_f->store->remoteSort(), largestFirst);
    QCOMPARE(header->sortIndicatorSection(), int(EntryTableModel::sizeColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(rowNamed(QStringLiteral("c.txt")) < rowNamed(QStringLiteral("a.txt")));

    // a, then c with Control: c is shown first, so c is renamed; a delete
    // asks about both at once.
    click(QStringLiteral("a.txt"));
    // a.txt was clicked first and c.txt last, yet it is the position in the table that decides, as
    // the rename prompt below shows.
    click(QStringLiteral("c.txt"), Qt::ControlModifier);
    QCOMPARE(m_f->store->remoteSelection(),
             (QSet<QString>{remotePath(QStringLiteral("a.txt")), remotePath(QStringLiteral("c.txt"))}));
    // Both questions are refused, so the files stay and the same selection serves for F2 and then
    // Delete.
    m_f->dialogs.prompts.push_back(std::nullopt);
    m_f->dialogs.confirms.push_back(false);
    QTest::keyClick(m_table, Qt::Key_F2);
    QTest::keyClick(m_table, Qt::Key_Delete);
    QCOMPARE(m_f->dialogs.asked,
             (QStringList{QStringLiteral("重命名|新名称|c.txt"), QStringLiteral("删除 2 项？")}));
    // Only the confirmation adds an entry here, the label of its accepting button.
    QCOMPARE(m_f->dialogs.confirmActions, QStringList{QStringLiteral("删除")});

    // The remote pane's order is its own: the local pane keeps the listing's.
    QCOMPARE(m_f->store->localSort(), EntrySort());
    m_f->store->setRemoteSort(EntrySort());
}

void TestConnectedWindow::currentRowSurvivesRelistAndRename()
{
    // The cursor can be in any column, so the entry's id is read from column 0 of its row.
    const auto currentName = [this] {
        return RemoteItem::nameOf(m_table->currentIndex().siblingAtColumn(0).data(ItemRoles::id).toString());
    };
    // True only if this entry is the whole selection; a second selected entry makes it false.
    const auto selected = [this](const QString& name) {
        return m_f->store->remoteSelection() == QSet<QString>{remotePath(name)};
    };
    relistWith({{QStringLiteral("k.txt"), "k"}, {QStringLiteral("m.txt"), "m"}});
    click(QStringLiteral("k.txt"));
    QCOMPARE(currentName(), QStringLiteral("k.txt"));

    // A new entry above it moves its row; F5 keeps the cursor on k.txt.
    const int before = rowNamed(QStringLiteral("k.txt"));
    relistWith({{QStringLiteral("c.txt"), "c"}});
    // c.txt sorts between b.txt and k.txt. With docs, a.txt, b.txt, k.txt and m.txt listed, k.txt
    // moves from row 3 to row 4, so a cursor kept by row number would now be on c.txt.
    QCOMPARE(rowNamed(QStringLiteral("k.txt")), before + 1);
    QCOMPARE(currentName(), QStringLiteral("k.txt"));
    QVERIFY(selected(QStringLiteral("k.txt")));
    // Down goes on from there.
    QTest::keyClick(m_table, Qt::Key_Down);
    QVERIFY(selected(QStringLiteral("m.txt")));
    QTest::keyClick(m_table, Qt::Key_Up);
    QVERIFY(selected(QStringLiteral("k.txt")));

    // F2 renames the row the cursor is on; under its new name it stays
    // selected and current.
    m_f->dialogs.prompts.push_back(QStringLiteral("l.txt"));
    // The new name comes from a rename and not from relistWith, so it is recorded by hand. It is
    // noted before the key is sent, so cleanup removes the file even if a check below fails.
    m_added << remotePath(QStringLiteral("l.txt"));
    QTest::keyClick(m_table, Qt::Key_F2);
    QCOMPARE(m_f->dialogs.asked, QStringList{QStringLiteral("重命名|新名称|k.txt")});
    waitIdle();
    QVERIFY(rowNamed(QStringLiteral("l.txt")) >= 0);
    QVERIFY(selected(QStringLiteral("l.txt")));
    QCOMPARE(currentName(), QStringLiteral("l.txt"));
    // The old row must not stay selected next to the renamed one.
    QCOMPARE(m_table->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(m_table, Qt::Key_Down);
    QVERIFY(selected(QStringLiteral("m.txt")));
}

void TestConnectedWindow::remoteLinks()
{
    // Links show as links with their targets; a link to a folder opens as
    // that folder, one to a file downloads the file.
    for (const auto& [link, target] : {std::pair{"docs-link", "docs"}, std::pair{"a-link", "a.txt"}}) {
        m_added << remotePath(QString::fromLatin1(link));
        // The first argument is the target and the second the link to create. The target is a bare
        // name, resolved from the folder the link is in, and the tooltips below show it just as
        // written.
        QVERIFY(QFile::link(QString::fromLatin1(target), m_sshd.localPath(m_added.last())));
    }
    // Nothing to put: the links were made directly on the server's disk, and this only lists them.
    relistWith({});
    const int toDocs = rowNamed(QStringLiteral("docs-link"));
    const int toA = rowNamed(QStringLiteral("a-link"));
    QVERIFY(toDocs >= 0 && toA >= 0);
    // Compared as images, so shape, colour and the size of 16 all have to match: a folder link in
    // the accent colour, a file link in the muted one.
    QCOMPARE(rowIcon(m_table, toDocs),
             Icons::tinted(Icons::Shape::folderLink, Theme::accent(), 16).pixmap(16).toImage());
    QCOMPARE(rowIcon(m_table, toA),
             Icons::tinted(Icons::Shape::fileLink, Theme::muted(), 16).pixmap(16).toImage());
    QCOMPARE(rowToolTip(m_table, toDocs), QStringLiteral("链接到 docs"));
    QCOMPARE(rowToolTip(m_table, toA), QStringLiteral("链接到 a.txt"));
    QCOMPARE(m_table->model()->index(toA, 1).data().toString(), QStringLiteral("5 B"));

    const QString start = m_f->store->remotePath();
    m_table->setCurrentIndex(m_table->model()->index(toDocs, 0));
    QTest::keyClick(m_table, Qt::Key_Return);
    waitIdle();
    QVERIFY(m_f->dialogs.asked.isEmpty());
    // The path is that of the target, docs, and not docs-link. Backspace then leads to the
    // target's parent, which here is the start folder.
    QCOMPARE(m_f->store->remotePath(), RemoteItem::join(start, QStringLiteral("docs")));
    QTest::keyClick(m_table, Qt::Key_Backspace);
    waitIdle();
    QCOMPARE(m_f->store->remotePath(), start);

    // The row is looked up again because the table has shown another folder since toA was found.
    m_table->setCurrentIndex(m_table->model()->index(rowNamed(QStringLiteral("a-link")), 0));
    QTest::keyClick(m_table, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 30000);
    QCOMPARE(m_f->store->transfers().first().state, TransferState::done);
    // The local copy takes the link's name, but its content is that of the target.
    QFile copy(m_f->path(QStringLiteral("a-link")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("alpha"));
}

void TestConnectedWindow::typedPathMustBeAFolder()
{
    // The server would resolve any path: a file, or nothing, is refused
    // before the pane moves.
    const QString start = m_f->store->remotePath();
    auto* field = m_remote->findChild<QLineEdit*>();
    for (const QString& typed : {QStringLiteral("a.txt"), QStringLiteral("nothing")}) {
        // Focus is returned to the table on each round, since Ctrl+L is sent there and the round
        // before ended in the path field.
        m_table->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), m_table);
        QTest::keyClick(m_table, Qt::Key_L, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        waitIdle();
        // The message gives the resolved path, so typing "nothing" reports the start folder
        // followed by /nothing.
        QCOMPARE(m_f->store->toast(), QStringLiteral("没有这个文件夹：") + RemoteItem::join(start, typed));
        QCOMPARE(m_f->store->remotePath(), start);
        // The refused path must not empty or replace the listing either.
        QCOMPARE(m_table->model()->rowCount(), 3);
    }
}

void TestConnectedWindow::editOpensInTheDesktopApplication()
{
    // Takes file URLs away from the real desktop for this test, and cleanup gives them back. Qt
    // finds the method by its name at run time, so openedByDesktop has to stay invokable, take a
    // QUrl and be spelled the same here.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedByDesktop");
    m_desktopOpened.clear();
    const QString start = m_f->store->remotePath();
    // F4 edits the selected file: downloaded (a row of the transfer list)
    // into a private copy, which the desktop opens.
    m_f->store->setRemoteSelection({remotePath(QStringLiteral("a.txt"))});
    m_table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    QTest::keyClick(m_table, Qt::Key_F4);
    // The handler is called only after the download, so one entry in the list means that the
    // private copy is complete enough to compare.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktopOpened.size(), 1, 30000);
    QCOMPARE(QFileInfo(m_desktopOpened.first()).fileName(), QStringLiteral("a.txt"));
    QCOMPARE(fileBytes(m_desktopOpened.first()), QByteArray("alpha"));
    QCOMPARE(m_f->store->transfers().size(), 1);

    // The menu's "打开" does the same for a file; "编辑" is for files only.
    QVERIFY(chooseFromRowMenu(*m_f, m_table, rowNamed(QStringLiteral("b.txt")), QStringLiteral("打开")));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktopOpened.size(), 2, 30000);
    QCOMPARE(fileBytes(m_desktopOpened.last()), QByteArray("bravo"));
    // Opened without choosing anything, to read the state of its actions for a folder.
    QMenu* menu = openRowMenu(*m_f, m_table, rowNamed(QStringLiteral("docs")));
    QVERIFY(menu);
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        titles << action->text();
        // The comparison works both ways: "编辑" has to be disabled, and every other action enabled.
        QCOMPARE(action->isEnabled(), action->text() != QStringLiteral("编辑"));
    }
    menu->close();
    QCOMPARE(titles.mid(0, 2), (QStringList{QStringLiteral("打开"), QStringLiteral("编辑")}));
    // Neither opening a file nor showing a folder's menu may move the pane.
    QCOMPARE(m_f->store->remotePath(), start);
}

void TestConnectedWindow::filteredRowsAreNotDownloaded()
{
    // The different cases are deliberate input: *.log has to match Report-2.LOG too.
    relistWith({{QStringLiteral("report-1.log"), "one"},
                {QStringLiteral("Report-2.LOG"), "two"},
                {QStringLiteral("notes.txt"), "three"}});
    NameFilterBar* bar = m_remote->findChild<NameFilterBar*>();
    QTest::keyClick(m_table, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar->field());
    QTest::keyClicks(bar->field(), QStringLiteral("*.log"));
    // Two of six rows remain. docs goes as well, so the pattern applies to folders as it does to
    // files.
    QCOMPARE(m_table->model()->rowCount(), 2);
    QCOMPARE(rowNamed(QStringLiteral("notes.txt")), -1);

    // Return hands the focus back to the table and leaves the filter in force, so the Ctrl+A that
    // follows covers only the rows shown.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    QTest::keyClick(m_table, Qt::Key_A, Qt::ControlModifier);
    const QSet<QString> logs{remotePath(QStringLiteral("report-1.log")),
                             remotePath(QStringLiteral("Report-2.LOG"))};
    QCOMPARE(m_f->store->remoteSelection(), logs);
    QTest::mouseClick(barButton(m_remote, QStringLiteral("下载")), Qt::LeftButton);
    // One job for each selected file. The count has to be checked before the wait below, because
    // all_of is true for an empty list.
    QCOMPARE(m_f->store->transfers().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(m_f->store->transfers().cbegin(), m_f->store->transfers().cend(),
                    [](const TransferJob& job) { return job.state == TransferState::done; }),
        30000);
    QVERIFY(QFile::exists(m_f->path(QStringLiteral("report-1.log"))));
    QVERIFY(QFile::exists(m_f->path(QStringLiteral("Report-2.LOG"))));
    QVERIFY(!QFile::exists(m_f->path(QStringLiteral("notes.txt"))));

    // Cleared, every row is back; the selection keeps what it had.
    QTest::keyClick(m_table, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(rowNamed(QStringLiteral("notes.txt")) >= 0);
    QCOMPARE(m_f->store->remoteSelection(), logs);
}

void TestConnectedWindow::filterEndsWithTheConnection()
{
    NameFilterBar* bar = m_remote->findChild<NameFilterBar*>();
    m_table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    QTest::keyClick(m_table, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar->field());
    QTest::keyClicks(bar->field(), QStringLiteral("a*"));
    // Of docs, a.txt and b.txt only a.txt starts with an a.
    QCOMPARE(m_table->model()->rowCount(), 1);

    m_f->store->disconnect();
    QTRY_VERIFY(!m_f->store->connected());
    QVERIFY(bar->field()->text().isEmpty());
    QVERIFY(!bar->isVisible());
    // Connected again, the folder shows whole.
    connectWindow(*m_f, m_sshd, siteID);
    QVERIFY(rowNamed(QStringLiteral("b.txt")) >= 0);
}

void TestConnectedWindow::remotePropertiesFromTheMenu()
{
    relistWith({{QStringLiteral("mode.txt"), "mode"}});
    // Sets a known starting mode, as that of a newly written file can depend on the umask. The
    // listing is then read again so that the pane has the new mode.
    QVERIFY(::chmod(QFile::encodeName(m_sshd.localPath(remotePath(QStringLiteral("mode.txt")))).constData(),
                    0644) == 0);
    relistWith({});
    click(QStringLiteral("mode.txt"));
    // Only the mode is to change; the other two values stay unset. The answer has to be queued
    // before the menu command asks for it.
    m_f->dialogs.propertyAnswers.push_back(PermissionChange{0600, std::nullopt, std::nullopt});

    QVERIFY(chooseFromRowMenu(*m_f, m_table, rowNamed(QStringLiteral("mode.txt")), QStringLiteral("属性")));
    waitIdle();
    QCOMPARE(m_f->store->toast(), QStringLiteral("已修改 1 项的权限"));
    // What the dialog was given to show, so it still holds the mode from before the change, 0644.
    const EntryProperties& asked = m_f->dialogs.propertiesAsked.constFirst();
    QCOMPARE(asked.name, QStringLiteral("mode.txt"));
    QCOMPARE(asked.owner, m_sshd.user());
    QCOMPARE(asked.permissions, std::optional<quint32>(0644));
    // Read from the server's disk. permissions() also reports flags for the current user, which
    // the mask drops. Of the four flags kept, 0644 would set all, while 0600 leaves just the
    // owner's read and write.
    QCOMPARE(QFileInfo(m_sshd.localPath(remotePath(QStringLiteral("mode.txt")))).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::ReadOwner | QFile::WriteOwner),
             QFile::ReadOwner | QFile::WriteOwner);
}

// Creates the QApplication that qApp and the widgets need, then runs the slots. The class has
// Q_OBJECT in a .cpp file, so the moc output is included below, after its definition.
QTEST_MAIN(TestConnectedWindow)
#include "tst_connectedwindow.moc"
