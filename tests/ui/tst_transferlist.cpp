#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "state/saved/SavedQueue.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferDelegate.h"
#include "ui/transfers/TransferFilterBar.h"
#include "ui/transfers/TransferFilterModel.h"
#include "ui/transfers/TransferList.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/transfers/TransferSection.h"
#include "ui/widgets/ItemRoles.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>

// The transfer list's everyday moves in the window, against a real sshd:
// a running row's cancel button, the row menu's "取消", "重试", "继续" and
// "清除已完成", the section's "清除已完成", a paused row as the next start
// shows it, the filters, quitting while copies run, and all of it by keyboard.
class TestTransferList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cancelAndRetryFromTheRow();
    void clearCompletedRemovesOnlyDoneRows();
    void pausedRowLooksPausedAndContinues();
    void quitAsksWhileTransfersRun();
    void keyboardReachesTheRows();
    void filterShowsRowsOfItsKind();
    void tabFindsTheCursorInView();

private:
    void download(const QString& name);
    // How the remote file name would be downloaded into the local folder, as the queue file keeps it.
    TransferControl::Order downloadOrder(const QString& name) const;
    // A new Store and window on the same settings, the queue file holding queue.
    void restart(const QList<SavedCopy>& queue);
    QStringList shownNames() const;
    TransferFilterBar* filterBar() const { return m_f->window->findChild<TransferFilterBar*>(); }
    // Clicks the filter titled title.
    void chooseFilter(const QString& title) const;
    QModelIndex row(int at) const { return m_list->model()->index(at, 0); }
    // Right-clicks the row and gives the menu that opened.
    QMenu* rowMenu(int at) const;
    // Runs act once, as soon as the top row is copying and shown.
    void onFirstBytes(const std::function<void()>& act);

    // Shared by all tests, so its files are put in place once. The window and store in m_f are
    // made anew for each test.
    SshdServer m_sshd;
    std::unique_ptr<WindowFixture> m_f;
    QListView* m_list = nullptr;
    // The connection made by onFirstBytes(), kept so that it can be cut before the locals its
    // callback refers to are gone.
    QMetaObject::Connection m_watch;
};

namespace {

const QString siteID = QStringLiteral("C0FFEE00-0000-0000-0000-0000000000AA");

// A separator has an empty text, which is why the expected lists hold a QString() between "重试" and
// "清除已完成".
QStringList titles(const QMenu* menu)
{
    QStringList all;
    for (const QAction* action : menu->actions())
        all << action->text();
    return all;
}

// Whether some pixel of image is exactly colour, as a solid fill draws it.
bool drawsIn(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

} // namespace

void TestTransferList::initTestCase()
{
    TestSettings::isolate();
    Theme::apply(*qApp);
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    // 256 << 20 is 268435456 bytes, 256 MiB: large enough that a test can act while the copy is
    // still under way. The two text files are for jobs that should finish quickly.
    m_sshd.put(QStringLiteral("big.bin"), randomBytes(256 << 20, 9));
    m_sshd.put(QStringLiteral("c.txt"), "charlie");
    m_sshd.put(QStringLiteral("d.txt"), "delta");
}

void TestTransferList::init()
{
    openConnectedWindow(m_f, m_sshd, siteID);
    QVERIFY(m_f && m_f->store->connected());
    m_list = m_f->window->findChild<TransferSection*>()->findChild<QListView*>();
    // The list shows the filter's rows of every job.
    auto* filtered = qobject_cast<TransferFilterModel*>(m_list->model());
    QVERIFY(filtered);
    QVERIFY(qobject_cast<TransferListModel*>(filtered->sourceModel()));
}

void TestTransferList::cleanup()
{
    // Must come before the reset: unique_ptr::reset() clears m_f before it destroys the fixture,
    // so a transferChanged sent during teardown would reach a callback that goes through a null
    // m_f.
    QObject::disconnect(m_watch);
    m_f.reset();
}

void TestTransferList::download(const QString& name)
{
    for (const RemoteItem& item : m_f->store->remoteItems()) {
        if (item.name == name)
            return m_f->store->enqueueDownload(item);
    }
    // QFAIL returns from this helper only. The calling test is marked as failed but runs on to its
    // next check.
    QFAIL(qPrintable(QStringLiteral("no remote file ") + name));
}

TransferControl::Order TestTransferList::downloadOrder(const QString& name) const
{
    for (const RemoteItem& item : m_f->store->remoteItems()) {
        if (item.name == name)
            return {TransferKind::download, item.name, item.path, m_f->path(item.name), item.size, siteID};
    }
    return {};
}

void TestTransferList::restart(const QList<SavedCopy>& queue)
{
    m_f->window.reset();
    m_f->store.reset();
    QFile file(TestSettings::queueFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SavedQueue::encode(queue));
    file.close();
    m_f->store = std::make_unique<Store>(m_f->dialogs);
    m_f->window = std::make_unique<AppWindow>(*m_f->store);
    QVERIFY(m_f->show());
    m_list = m_f->window->findChild<TransferSection*>()->findChild<QListView*>();
}

QStringList TestTransferList::shownNames() const
{
    QStringList names;
    for (int at = 0; at < m_list->model()->rowCount(); ++at)
        names << row(at).data().toString();
    return names;
}

void TestTransferList::chooseFilter(const QString& title) const
{
    TransferFilterBar* bar = filterBar();
    for (int at = 0; at < bar->count(); ++at) {
        if (bar->tabText(at) == title)
            return QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(at).center());
    }
    QFAIL(qPrintable(QStringLiteral("no filter ") + title));
}

// The click goes to the native window handle, not to the viewport widget, because it is the
// window's event handling that turns a right click into a context menu event. The row's centre is
// therefore mapped into window coordinates first. The popup is read straight after the click; the
// result is null if none is open or it is not a QMenu.
QMenu* TestTransferList::rowMenu(int at) const
{
    const QPoint inWindow =
        m_list->viewport()->mapTo(m_f->window.get(), m_list->visualRect(row(at)).center());
    QTest::mouseClick(m_f->window->windowHandle(), Qt::RightButton, {}, inWindow);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Call this before the job is queued, so that no change is missed. It replaces an earlier watch,
// so one callback at most is waiting.
void TestTransferList::onFirstBytes(const std::function<void()>& act)
{
    QObject::disconnect(m_watch);
    m_watch = connect(m_f->store.get(), &Store::transferChanged, this, [this, act](int changed) {
        // The order matters: transfers().first() needs a non-empty list, and the running role is
        // false when there is no row 0. An empty visualRect means the view has not laid the row
        // out yet, so there would be nothing to click.
        if (changed != 0 || !row(0).data(TransferListModel::runningRole).toBool() ||
            m_f->store->transfers().first().doneBytes == 0 || m_list->visualRect(row(0)).isEmpty())
            return;
        // Cut before act() runs, since act() cancels the job and the changes that follow must not
        // start it again.
        QObject::disconnect(m_watch);
        act();
    });
}

void TestTransferList::cancelAndRetryFromTheRow()
{
    // The running row's own button stops it in the middle.
    bool clicked = false;
    onFirstBytes([&] {
        clicked = true;
        const QRect button = TransferDelegate::cancelRect(m_list->visualRect(row(0)));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, button.center());
    });
    download(QStringLiteral("big.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(row(0).data(TransferListModel::messageRole).toString(),
                              QStringLiteral("已取消"), 120000);
    QVERIFY(clicked);
    QVERIFY(!row(0).data(TransferListModel::runningRole).toBool());
    QVERIFY(row(0).data(TransferListModel::failedRole).toBool());
    // It shows what it had copied.
    QVERIFY(m_f->store->transfers().first().doneBytes > 0);
    QCOMPARE(row(0).data(TransferListModel::doneTextRole).toString(),
             RemoteItem::sizeString(m_f->store->transfers().first().doneBytes));
    QCOMPARE(QDir(m_f->path(QString())).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // Its menu retries it as a new job, in its row; the new job's menu cancels it.
    const QVariant failedID = row(0).data(ItemRoles::id);
    QMenu* menu = rowMenu(0);
    QVERIFY(menu);
    QCOMPARE(titles(menu), (QStringList{QStringLiteral("取消"), QStringLiteral("重试"), QString(),
                                        QStringLiteral("清除已完成")}));
    QVERIFY(!menu->actions().at(0)->isEnabled());
    QVERIFY(menu->actions().at(1)->isEnabled());
    QVERIFY(!menu->actions().at(3)->isEnabled());
    bool cancelEnabled = false;
    onFirstBytes([&] {
        QMenu* again = rowMenu(0);
        QVERIFY(again);
        cancelEnabled = again->actions().at(0)->isEnabled();
        again->actions().at(0)->trigger();
        again->close();
    });
    menu->actions().at(1)->trigger();
    menu->close();
    QCOMPARE(m_list->model()->rowCount(), 1);
    QCOMPARE(row(0).data().toString(), QStringLiteral("big.bin"));
    QVERIFY(row(0).data(ItemRoles::id) != failedID);
    QTRY_COMPARE_WITH_TIMEOUT(row(0).data(TransferListModel::messageRole).toString(),
                              QStringLiteral("已取消"), 120000);
    QVERIFY(cancelEnabled);
}

void TestTransferList::clearCompletedRemovesOnlyDoneRows()
{
    // Checks the model's signals and indexes on every change for the rest of the test, the row
    // removals included.
    QAbstractItemModelTester tester(m_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto* section = m_f->window->findChild<TransferSection*>();
    BarButton* clear = barButton(section, QStringLiteral("清除已完成"));
    QVERIFY(clear);
    download(QStringLiteral("c.txt"));
    download(QStringLiteral("big.bin"));
    // first() is big.bin, the job queued last. With d.txt added next, the rows from the top are
    // d.txt, big.bin, c.txt.
    m_f->store->cancelTransfer(m_f->store->transfers().first().id); // before it has begun
    download(QStringLiteral("d.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 60000);
    QVERIFY(clear->isEnabled());

    QSignalSpy removed(m_list->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(m_list->model(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(clear, Qt::LeftButton);
    // The finished rows 0 and 2 have the cancelled one between them, so they cannot go as one
    // range and two removals are signalled. A model reset would empty the list too, but would drop
    // the view's current row.
    QCOMPARE(removed.size(), 2);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(m_list->model()->rowCount(), 1);
    QCOMPARE(row(0).data().toString(), QStringLiteral("big.bin"));
    QCOMPARE(row(0).data(TransferListModel::messageRole).toString(), QStringLiteral("已取消"));
    QCOMPARE(m_f->store->transfers().size(), 1);
    QVERIFY(!clear->isEnabled());
    // Clearing takes away the row, not the downloaded file.
    QCOMPARE(fileBytes(m_f->path(QStringLiteral("d.txt"))), QByteArray("delta"));
}

void TestTransferList::pausedRowLooksPausedAndContinues()
{
    // The window closes with c.txt's download in the queue file; the next
    // start shows it paused.
    const TransferControl::Order order = downloadOrder(QStringLiteral("c.txt"));
    QVERIFY(!order.source.isEmpty());
    restart({SavedCopy{QStringLiteral("paused-c"), order}});

    QCOMPARE(m_list->model()->rowCount(), 1);
    QCOMPARE(row(0).data(TransferListModel::phaseRole).value<TransferPhase>(), TransferPhase::paused);
    QCOMPARE(row(0).data(TransferListModel::messageRole).toString(), QStringLiteral("已暂停"));
    QVERIFY(!row(0).data(TransferListModel::failedRole).toBool());
    QVERIFY(!row(0).data(TransferListModel::runningRole).toBool());
    // It says which site it goes on with.
    QCOMPARE(row(0).data(TransferListModel::lineRole).toString(),
             QStringLiteral("已暂停 · 站点：测试服务器"));
    QCOMPARE(row(0).data(Qt::ToolTipRole).toString(), QStringLiteral("站点：测试服务器"));
    // Greyed, in colours of its own: nothing of it in the error colour.
    const TransferDelegate::Colours paused = TransferDelegate::colours(TransferPhase::paused);
    QVERIFY(paused.icon != TransferDelegate::colours(TransferPhase::failed).icon);
    QVERIFY(paused.icon != TransferDelegate::colours(TransferPhase::copying).icon);
    const QImage drawn = m_list->viewport()->grab(m_list->visualRect(row(0))).toImage();
    QVERIFY(drawsIn(drawn, paused.icon));
    QVERIFY(!drawsIn(drawn, Theme::err()));

    // Its menu continues it, on its own row, once connected; before that it
    // says which site to connect to.
    QMenu* menu = rowMenu(0);
    QVERIFY(menu);
    QCOMPARE(titles(menu), (QStringList{QStringLiteral("取消"), QStringLiteral("继续"), QString(),
                                        QStringLiteral("清除已完成")}));
    QVERIFY(menu->actions().at(0)->isEnabled());
    QVERIFY(menu->actions().at(1)->isEnabled());
    menu->actions().at(1)->trigger();
    menu->close();
    QCOMPARE(m_f->store->toast(), QStringLiteral("先连接到 测试服务器"));
    QCOMPARE(row(0).data(TransferListModel::phaseRole).value<TransferPhase>(), TransferPhase::paused);
    connectWindow(*m_f, m_sshd, siteID);
    menu = rowMenu(0);
    QVERIFY(menu);
    menu->actions().at(1)->trigger();
    menu->close();
    QTRY_COMPARE_WITH_TIMEOUT(row(0).data(TransferListModel::messageRole).toString(), QStringLiteral("完成"),
                              30000);
    QCOMPARE(m_list->model()->rowCount(), 1);
    QCOMPARE(row(0).data(ItemRoles::id).toString(), QStringLiteral("paused-c"));
    QTRY_COMPARE(fileBytes(m_f->path(QStringLiteral("c.txt"))), QByteArray("charlie"));
}

void TestTransferList::quitAsksWhileTransfersRun()
{
    download(QStringLiteral("big.bin"));
    download(QStringLiteral("c.txt"));
    const QString question =
        QStringLiteral("还有 2 个传输没有完成，仍然退出？\n没有完成的传输会暂停，下次启动后可以继续。");

    // "取消" keeps the window, whether closed or quit with Ctrl+Q.
    m_f->dialogs.quitAnswers = {false, false};
    QVERIFY(!m_f->window->close());
    QTest::keyClick(m_f->window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(m_f->window->isVisible());
    QCOMPARE(m_f->dialogs.asked, (QStringList{question, question}));

    // "退出" closes it.
    m_f->dialogs.quitAnswers = {true};
    QVERIFY(m_f->window->close());
    QVERIFY(!m_f->window->isVisible());
    QCOMPARE(m_f->dialogs.asked.size(), 3);

    // With nothing running nothing is asked.
    for (const TransferJob& job : m_f->store->transfers())
        m_f->store->cancelTransfer(job.id);
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 60000);
    QVERIFY(m_f->show());
    QVERIFY(m_f->window->close());
    QCOMPARE(m_f->dialogs.asked.size(), 3);
}

void TestTransferList::keyboardReachesTheRows()
{
    download(QStringLiteral("c.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 30000);
    const QImage untouched = m_list->viewport()->grab().toImage();

    // Tab: from the remote table to the filters, "清除已完成", then the
    // list, then round to the sites; Shift+Tab back into the list.
    auto* remoteTable = m_f->window->findChild<RemotePane*>()->findChild<EntryTable*>();
    BarButton* clear = barButton(m_f->window->findChild<TransferSection*>(), QStringLiteral("清除已完成"));
    remoteTable->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), remoteTable);
    QTest::keyClick(remoteTable, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), filterBar());
    QTest::keyClick(filterBar(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), clear);
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list);
    QTest::keyClick(m_list, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_f->window->findChild<SiteList*>()->list());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), m_list);
    // The cursor is on the first job, ringed; the rows are not selected.
    QCOMPARE(m_list->currentIndex().row(), 0);
    QVERIFY(m_list->viewport()->grab().toImage() != untouched);
    QVERIFY(m_list->selectionModel()->selectedIndexes().isEmpty());

    // Delete cancels the running job under the cursor, which follows its job
    // as newer ones arrive above it; other rows it leaves alone.
    bool cancelled = false;
    onFirstBytes([&] {
        QTest::keyClick(m_list, Qt::Key_Delete); // c.txt, done: nothing
        QTest::keyClick(m_list, Qt::Key_Home);
        QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("big.bin"));
        QTest::keyClick(m_list, Qt::Key_Delete);
        cancelled = true;
    });
    download(QStringLiteral("big.bin"));
    QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("c.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(row(0).data(TransferListModel::messageRole).toString(),
                              QStringLiteral("已取消"), 120000);
    QVERIFY(cancelled);
    QCOMPARE(row(1).data(TransferListModel::messageRole).toString(), QStringLiteral("完成"));

    // The menu key opens the row's menu, worked by keyboard too: "重试".
    QTest::keyClick(m_list, Qt::Key_Menu);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(titles(menu), (QStringList{QStringLiteral("取消"), QStringLiteral("重试"), QString(),
                                        QStringLiteral("清除已完成")}));
    QVERIFY(!menu->actions().at(0)->isEnabled());
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), menu->actions().at(1));
    QTest::keyClick(menu, Qt::Key_Return);
    // The retry takes the cancelled row's place.
    QTRY_VERIFY(row(0).data(TransferListModel::runningRole).toBool());
    QCOMPARE(m_list->model()->rowCount(), 2);
    QCOMPARE(row(0).data().toString(), QStringLiteral("big.bin"));
    QTRY_COMPARE(QApplication::focusWidget(), m_list);
    QTest::keyClick(m_list, Qt::Key_Up);
    QCOMPARE(m_list->currentIndex().row(), 0);
    QTest::keyClick(m_list, Qt::Key_Delete);
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 120000);

    // Shift+F10 opens the same menu; Escape closes it.
    QTest::keyClick(m_list, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // A click shows no ring: the rows look as they do without the focus.
    remoteTable->setFocus(Qt::OtherFocusReason);
    m_list->scrollToTop();
    const QImage unfocused = m_list->viewport()->grab().toImage();
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {},
                      m_list->visualRect(row(1)).topLeft() + QPoint(40, 5));
    QCOMPARE(m_f->window->focusWidget(), m_list);
    QCOMPARE(m_list->currentIndex().row(), 1);
    QCOMPARE(m_list->viewport()->grab().toImage(), unfocused);
}

void TestTransferList::filterShowsRowsOfItsKind()
{
    // A copy paused at the last exit, then a done one and a cancelled one.
    restart({SavedCopy{QStringLiteral("paused-c"), downloadOrder(QStringLiteral("c.txt"))}});
    connectWindow(*m_f, m_sshd, siteID);
    download(QStringLiteral("d.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 30000);
    download(QStringLiteral("big.bin"));
    m_f->store->cancelTransfer(m_f->store->transfers().first().id);
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 60000);
    QAbstractItemModelTester tester(m_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList all{QStringLiteral("big.bin"), QStringLiteral("d.txt"), QStringLiteral("c.txt")};
    QCOMPARE(shownNames(), all);

    TransferFilterBar* bar = filterBar();
    QVERIFY(bar->isVisible());
    QStringList titles;
    for (int at = 0; at < bar->count(); ++at)
        titles << bar->tabText(at);
    QCOMPARE(titles, (QStringList{QStringLiteral("全部"), QStringLiteral("进行中"), QStringLiteral("失败"),
                                  QStringLiteral("完成")}));
    const QList<std::pair<QString, QStringList>> shown{
        {QStringLiteral("进行中"), {QStringLiteral("c.txt")}},
        {QStringLiteral("失败"), {QStringLiteral("big.bin")}},
        {QStringLiteral("完成"), {QStringLiteral("d.txt")}},
        {QStringLiteral("全部"), all},
    };
    for (const auto& [title, names] : shown) {
        chooseFilter(title);
        QCOMPARE(shownNames(), names);
    }

    // The cursor stays on its job while the filter shows it, and goes to
    // the first row when not; a click on a filter leaves the focus in the
    // list; nothing is ever selected.
    BarButton* clear = barButton(m_f->window->findChild<TransferSection*>(), QStringLiteral("清除已完成"));
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list);
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("d.txt"));
    chooseFilter(QStringLiteral("完成"));
    QCOMPARE(QApplication::focusWidget(), m_list);
    QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("d.txt"));
    chooseFilter(QStringLiteral("失败"));
    QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("big.bin"));
    chooseFilter(QStringLiteral("全部"));
    QCOMPARE(m_list->currentIndex().row(), 0);
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("d.txt"));
    QVERIFY(m_list->selectionModel()->selectedIndexes().isEmpty());

    // By keyboard: the arrow keys choose. A copy that ends leaves 进行中,
    // which then says it has none.
    QTest::keyClick(m_list, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(clear, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), bar);
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->filter(), TransferFilter::inProgress);
    QCOMPARE(shownNames(), QStringList{QStringLiteral("c.txt")});
    QTest::keyClick(bar, Qt::Key_Tab);
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list);
    const QImage listed = m_list->viewport()->grab().toImage();
    m_f->store->continueTransfer(QStringLiteral("paused-c"));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->model()->rowCount(), 0, 30000);
    QCOMPARE(static_cast<TransferList*>(m_list)->emptyText(), QStringLiteral("没有进行中的任务"));
    QTRY_VERIFY(m_list->viewport()->grab().toImage() != listed);
    QVERIFY(m_list->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_list);
    QVERIFY(bar->isVisible());

    // The choice comes back at the next start, and holds for new jobs.
    chooseFilter(QStringLiteral("完成"));
    restart({});
    QCOMPARE(filterBar()->filter(), TransferFilter::done);
    QCOMPARE(filterBar()->tabText(filterBar()->currentIndex()), QStringLiteral("完成"));
    connectWindow(*m_f, m_sshd, siteID);
    download(QStringLiteral("big.bin"));
    m_f->store->cancelTransfer(m_f->store->transfers().first().id);
    download(QStringLiteral("d.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 60000);
    QCOMPARE(m_f->store->transfers().size(), 2);
    QTRY_COMPARE(shownNames(), QStringList{QStringLiteral("d.txt")});
}

void TestTransferList::tabFindsTheCursorInView()
{
    // The cursor was on the only job when the focus left the list; newer
    // jobs have pushed it out of view since.
    BarButton* clear = barButton(m_f->window->findChild<TransferSection*>(), QStringLiteral("清除已完成"));
    download(QStringLiteral("c.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 30000);
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list);
    QCOMPARE(m_list->currentIndex().row(), 0);
    QTest::keyClick(m_list, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), clear);
    for (int n = 0; n < 5; ++n)
        download(QStringLiteral("d.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->store->unfinishedTransfers(), 0, 30000);
    QCOMPARE(m_list->currentIndex().row(), 5);
    QVERIFY(!m_list->viewport()->rect().intersects(m_list->visualRect(m_list->currentIndex())));

    // Tab puts it on the top row, drawn focused; the first Down goes to the second.
    const QImage unfocused = m_list->viewport()->grab(m_list->visualRect(row(0))).toImage();
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list);
    QCOMPARE(m_list->currentIndex().row(), 0);
    QVERIFY(m_list->viewport()->grab(m_list->visualRect(row(0))).toImage() != unfocused);
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(m_list->currentIndex().row(), 1);

    // A cursor still in view is where Tab finds it again.
    QTest::keyClick(m_list, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), clear);
    QTest::keyClick(clear, Qt::Key_Tab);
    QCOMPARE(m_list->currentIndex().row(), 1);
}

QTEST_MAIN(TestTransferList)
#include "tst_transferlist.moc"
