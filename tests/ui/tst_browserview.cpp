#include "LoopbackSocket.h"
#include "WindowFixture.h"
#include "ui/BrowserView.h"
#include "ui/EntryTable.h"
#include "ui/LocalPane.h"
#include "ui/PathLabel.h"
#include "ui/RemotePane.h"
#include "ui/SiteEditor.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/Toast.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSplitter>

// The window before and without a connection: enabling rules, the toast,
// the menu shortcuts, the local table's selection and gestures.
class TestBrowserView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void remotePaneBeforeConnecting();
    void connectButton_data();
    void connectButton();
    void connectButtonWhileBusy();
    void toastFollowsStore();
    void shortcuts();
    void localSelectionBothWays();
    void doubleClickOpensLocalFolder();
    void contextMenuActsOnClickedRow();
    void sizeLimits();
};

namespace {

const QString siteA = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

EntryTable* localTable(const WindowFixture& f)
{
    return f.window->findChild<LocalPane*>()->findChild<EntryTable*>();
}

int rowOf(const EntryTable* table, const QString& id)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::UserRole + 1).toString() == id)
            return row;
    }
    return -1;
}

QPoint rowCentre(const EntryTable* table, int row)
{
    return table->visualRect(table->model()->index(row, 0)).center();
}

// Through the window, as the platform delivers it.
void doubleClick(const WindowFixture& f, const EntryTable* table, int row)
{
    const QPoint at = table->viewport()->mapTo(f.window.get(), rowCentre(table, row));
    QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, {}, at);
}

QStringList shownSelection(const EntryTable* table)
{
    QStringList ids;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids << row.data(Qt::UserRole + 1).toString();
    ids.sort();
    return ids;
}

} // namespace

void TestBrowserView::initTestCase()
{
    TestSettings::isolate();
    Theme::apply(*qApp);
}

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
    QVERIFY(hint != labels.end());
    QVERIFY((*hint)->isVisible());
    // Centred over the table.
    const QRect table = remote->findChild<EntryTable*>()->geometry();
    QVERIFY(qAbs((*hint)->geometry().center().x() - table.center().x()) <= 1);

    QVERIFY(barButton(remote, QStringLiteral("连接"))->isVisible());
    QVERIFY(barButton(remote, QStringLiteral("连接"))->isEnabled());
    QVERIFY(!barButton(remote, QStringLiteral("断开"))->isVisible());
    for (const QString& title : {QStringLiteral("下载"), QStringLiteral("新建文件夹"),
                                 QStringLiteral("重命名"), QStringLiteral("删除")})
        QVERIFY2(!barButton(remote, title)->isEnabled(), qPrintable(title));
    for (const QString& title : {QStringLiteral("上级"), QStringLiteral("刷新")})
        QVERIFY2(barButton(remote, title)->isEnabled(), qPrintable(title));
    QCOMPARE(barButton(remote, QStringLiteral("删除"))->role(), BarButton::Role::destructive);

    auto* local = f.window->findChild<LocalPane*>();
    QVERIFY(!barButton(local, QStringLiteral("上传"))->isEnabled());
    QVERIFY(barButton(local, QStringLiteral("选择目录"))->isEnabled());
}

void TestBrowserView::connectButton_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no site selected") << QString() << false;
    QTest::newRow("selection names no site") << QStringLiteral("GONE") << false;
    QTest::newRow("site selected") << siteA << true;
}

void TestBrowserView::connectButton()
{
    QFETCH(QString, selected);
    QFETCH(bool, enabled);
    WindowFixture f({testSite(siteA, QStringLiteral("家里"))}, siteA);
    f.store->setSelectedSiteID(selected);
    QVERIFY(f.show());
    QCOMPARE(barButton(f.window->findChild<RemotePane*>(), QStringLiteral("连接"))->isEnabled(), enabled);
}

void TestBrowserView::connectButtonWhileBusy()
{
    // A server that accepts and never speaks keeps the attempt running.
    LoopbackSocket silent(true);
    QVERIFY(silent.port() != 0);
    WindowFixture f({testSite(siteA, QStringLiteral("静默"), QStringLiteral("127.0.0.1"), silent.port())},
                    siteA);
    QVERIFY(f.show());
    auto* remote = f.window->findChild<RemotePane*>();
    BarButton* connect = barButton(remote, QStringLiteral("连接"));
    auto* spinner = f.window->findChild<Spinner*>();
    QVERIFY(!spinner->isVisible());

    QTest::mouseClick(connect, Qt::LeftButton);
    QVERIFY(f.store->busy());
    QVERIFY(!connect->isEnabled());
    QVERIFY(spinner->isVisible());

    silent.close();
    QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
    QVERIFY(connect->isEnabled());
    QVERIFY(!spinner->isVisible());
    QVERIFY(!f.store->connected());
}

void TestBrowserView::toastFollowsStore()
{
    WindowFixture f;
    QVERIFY(f.show());
    auto* toast = f.window->findChild<Toast*>();
    QVERIFY(!toast->isVisible());

    f.store->flash(QStringLiteral("已断开"));
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), QStringLiteral("已断开"));
    // 12 below the detail area's top, centred over it, above the panes.
    const QWidget* area = toast->parentWidget();
    QCOMPARE(toast->y(), 12);
    QVERIFY(qAbs(toast->geometry().center().x() - area->rect().center().x()) <= 1);
    QVERIFY(area->childAt(toast->geometry().center()) != toast); // lets clicks through
    QCOMPARE(area->children().last(), toast);

    f.store->flash(QStringLiteral("先选一个站点"));
    QCOMPARE(toast->text(), QStringLiteral("先选一个站点"));
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
    QVERIFY(f.store->toast().isEmpty());
}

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
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowCentre(table, rowOf(table, b)));
    QCOMPARE(f.store->localSelection(), (QSet<QString>{a, b}));

    // Store's selection moves the highlight.
    f.store->setLocalSelection({b});
    QCOMPARE(shownSelection(table), QStringList{b});

    // A listing that prunes the selection clears the highlight with it.
    QVERIFY(QFile::remove(b));
    f.store->refreshLocal();
    QVERIFY(f.store->localSelection().isEmpty());
    QVERIFY(shownSelection(table).isEmpty());
    QCOMPARE(rowOf(table, b), -1);

    // A listing that keeps a selected entry keeps its highlight.
    f.store->setLocalSelection({a});
    f.store->refreshLocal();
    QCOMPARE(shownSelection(table), QStringList{a});
}

void TestBrowserView::doubleClickOpensLocalFolder()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString sub = f.path(QStringLiteral("sub"));
    doubleClick(f, table, rowOf(table, sub));
    QCOMPARE(f.store->localURL().toLocalFile(), sub);
    QCOMPARE(f.window->findChild<LocalPane*>()->findChild<PathLabel*>()->text(), sub);
    QCOMPARE(table->model()->rowCount(), 0);

    // A file uploads, which without a connection ends in the toast.
    f.store->localUp();
    doubleClick(f, table, rowOf(table, f.path(QStringLiteral("a.txt"))));
    QCOMPARE(f.store->toast(), QStringLiteral("还没有连接"));
    QVERIFY(f.store->transfers().isEmpty());
}

void TestBrowserView::contextMenuActsOnClickedRow()
{
    WindowFixture f;
    QVERIFY(f.show());
    EntryTable* table = localTable(f);
    const QString a = f.path(QStringLiteral("a.txt"));
    f.store->setLocalSelection({a});

    // A right-click on the unselected folder leaves the selection alone...
    const QPoint at = table->viewport()->mapTo(f.window.get(),
                                               rowCentre(table, rowOf(table, f.path(QStringLiteral("sub")))));
    QTest::mouseClick(f.window->windowHandle(), Qt::RightButton, {}, at);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(f.store->localSelection(), QSet<QString>{a});
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("打开"), QStringLiteral("上传")}));
    QVERIFY(!menu->actions().at(1)->isEnabled()); // not connected

    // ...and "打开" opens the clicked folder, not the selected file.
    menu->actions().at(0)->trigger();
    menu->close();
    QCOMPARE(f.store->localURL().toLocalFile(), f.path(QStringLiteral("sub")));
}

void TestBrowserView::sizeLimits()
{
    WindowFixture f;
    QVERIFY(f.show());
    QSplitter* split = f.window->browser()->sidebarSplitter();
    const QWidget* sidebar = split->widget(0);
    QCOMPARE(sidebar->width(), 260);
    split->setSizes({100, 2000});
    QCOMPARE(sidebar->width(), 220);
    split->setSizes({600, 2000});
    QCOMPARE(sidebar->width(), 340);

    f.window->resize(400, 300);
    QTRY_VERIFY(f.window->width() >= 980 && f.window->height() >= 620);
}

QTEST_MAIN(TestBrowserView)
#include "tst_browserview.moc"
