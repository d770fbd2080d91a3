#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteList.h"
#include "ui/sites/SiteListModel.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/widgets/PathLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

// The window with a connection open to a real sshd: the remote pane's
// enabling rules and selection, the connection menu item, transfer rows.
class TestConnectedWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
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

private:
    SshdServer m_sshd;
    std::unique_ptr<WindowFixture> m_f;
    RemotePane* m_remote = nullptr;
    EntryTable* m_table = nullptr;
};

namespace {

const QString siteID = QStringLiteral("C0FFEE00-0000-0000-0000-000000000001");

QPoint rowCentre(const EntryTable* table, int row)
{
    return table->visualRect(table->model()->index(row, 0)).center();
}

int rowOf(const EntryTable* table, const QString& id)
{
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, 0).data(Qt::UserRole + 1).toString() == id)
            return row;
    }
    return -1;
}

} // namespace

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
    m_f = std::make_unique<WindowFixture>(
        QList<Site>{serverSite(m_sshd, siteID, QStringLiteral("测试服务器"))}, siteID);
    QVERIFY(m_f->show());
    m_remote = m_f->window->findChild<RemotePane*>();
    m_table = m_remote->findChild<EntryTable*>();
    connectWindow(*m_f, m_sshd, siteID);
}

void TestConnectedWindow::cleanup()
{
    m_f.reset();
}

void TestConnectedWindow::remotePaneWhileConnected()
{
    QCOMPARE(m_remote->findChild<PathLabel*>()->text(), m_f->store->remotePath());
    QCOMPARE(m_f->store->remotePath(), m_sshd.remoteFolder());
    QVERIFY(barButton(m_remote, QStringLiteral("断开"))->isVisible());
    QVERIFY(!barButton(m_remote, QStringLiteral("连接"))->isVisible());
    QVERIFY(barButton(m_remote, QStringLiteral("下载"))->isEnabled());
    QVERIFY(barButton(m_remote, QStringLiteral("新建文件夹"))->isEnabled());
    QCOMPARE(m_table->model()->rowCount(), 3);

    BarButton* rename = barButton(m_remote, QStringLiteral("重命名"));
    BarButton* remove = barButton(m_remote, QStringLiteral("删除"));
    QVERIFY(!rename->isEnabled() && !remove->isEnabled());
    // An id that names no listed entry does not count.
    m_f->store->setRemoteSelection({QStringLiteral("/no/such/entry")});
    QVERIFY(!rename->isEnabled() && !remove->isEnabled());
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(m_table, 1));
    QVERIFY(rename->isEnabled() && remove->isEnabled());
}

void TestConnectedWindow::remoteSelectionBothWays()
{
    const QString a = m_f->store->remoteItems().at(1).path;
    const QString b = m_f->store->remoteItems().at(2).path;
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, rowCentre(m_table, rowOf(m_table, a)));
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowCentre(m_table, rowOf(m_table, b)));
    QCOMPARE(m_f->store->remoteSelection(), (QSet<QString>{a, b}));

    m_f->store->setRemoteSelection({a});
    QCOMPARE(m_table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m_table->selectionModel()->selectedRows().at(0).row(), rowOf(m_table, a));

    // A listing without the selected entry drops it from Store and table.
    const QString moved = m_sshd.localPath(a);
    QVERIFY(QFile::rename(moved, moved + QStringLiteral(".old")));
    m_f->store->refreshRemote();
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
    QVERIFY(m_f->store->remoteSelection().isEmpty());
    QVERIFY(m_table->selectionModel()->selectedRows().isEmpty());
    QVERIFY(QFile::rename(moved + QStringLiteral(".old"), moved));
}

void TestConnectedWindow::connectionMenuItem()
{
    QAction* item = m_f->window->connectionAction();
    QCOMPARE(item->text(), QStringLiteral("断开"));
    QTest::keyClick(m_f->window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
    QCOMPARE(item->text(), QStringLiteral("连接"));
    QCOMPARE(m_remote->findChild<PathLabel*>()->text(), QStringLiteral("未连接"));
    QCOMPARE(m_table->model()->rowCount(), 0);
}

void TestConnectedWindow::transferRowFinishes()
{
    const auto views = m_f->window->findChildren<QListView*>();
    const auto found = std::find_if(views.begin(), views.end(), [](QListView* view) {
        return qobject_cast<TransferListModel*>(view->model()) != nullptr;
    });
    QVERIFY(found != views.end());
    QListView* list = *found;
    QVERIFY(!list->isVisible()); // "还没有传输任务" instead

    const QString a = m_f->store->remoteItems().at(1).path;
    m_f->store->setRemoteSelection({a});
    QTest::mouseClick(barButton(m_remote, QStringLiteral("下载")), Qt::LeftButton);
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY(list->isVisible());
    QVERIFY(list->height() <= 150);
    const QModelIndex row = list->model()->index(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(row.data(TransferListModel::messageRole).toString(), QStringLiteral("完成"),
                              30000);
    QCOMPARE(row.data(TransferListModel::progressRole).toDouble(), 1.0);
    QCOMPARE(row.data(TransferListModel::doneTextRole).toString(), QStringLiteral("5 B"));
    QCOMPARE(row.data(TransferListModel::uploadRole).toBool(), false);
    QFile copy(m_f->path(QStringLiteral("a.txt")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("alpha"));
}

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
    const QString chosen = key == Qt::Key_Return ? docs : a;
    m_table->selectionModel()->setCurrentIndex(m_table->model()->index(rowOf(m_table, chosen), 0),
                                               QItemSelectionModel::NoUpdate);
    m_f->store->setRemoteSelection({chosen});
    m_table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_table);
    const QString later = m_sshd.put(QStringLiteral("later.txt"), "late");
    m_f->dialogs.prompts.push_back(std::nullopt);
    m_f->dialogs.confirms.push_back(false);

    QTest::keyClick(m_table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
    QCOMPARE(m_f->store->remotePath(), start + folderAfter);
    QCOMPARE(m_f->dialogs.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
    const bool relisted = key == Qt::Key_F5;
    QCOMPARE(rowOf(m_table, RemoteItem::join(start, QStringLiteral("later.txt"))) >= 0, relisted);
    QVERIFY(QFile::remove(m_sshd.localPath(later)));

    // Backspace goes back up; Ctrl+L takes a typed folder.
    if (!folderAfter.isEmpty()) {
        QTest::keyClick(m_table, Qt::Key_Backspace);
        QTRY_COMPARE_WITH_TIMEOUT(m_f->store->remotePath(), start, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->busy(), 30000);
        QTest::keyClick(m_table, Qt::Key_L, Qt::ControlModifier);
        auto* field = m_remote->findChild<QLineEdit*>();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, QStringLiteral("docs"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_f->store->remotePath(), docs, 30000);
    }
}

void TestConnectedWindow::connectedSiteMarked()
{
    QListView* list = m_f->window->findChild<SiteList*>()->list();
    const QModelIndex row = list->model()->index(0, 0);
    QVERIFY(row.data(SiteListModel::connectedRole).toBool());
    QTest::keyClick(m_f->window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->connected(), 30000);
    QVERIFY(!row.data(SiteListModel::connectedRole).toBool());
}

QTEST_MAIN(TestConnectedWindow)
#include "tst_connectedwindow.moc"
