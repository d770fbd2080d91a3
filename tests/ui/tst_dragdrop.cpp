/*
 * Simulates drag and drop by sending hand-built drag events straight to the table viewports, then
 * checks the copied files on disk. One server is started for the whole run and its folder keeps
 * what earlier rows copied, while init() opens a fresh connected window for each test row and
 * cleanup() closes it. The two data functions feed drops() and menuCopiesFolders(), which both
 * wait for the file to appear and the transfer to reach done. The menu test covers the same folder
 * copies without a drag.
 */
#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/RemotePane.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ItemRoles.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

// Drops between the panes and from the desktop, with the window connected
// to a real sshd: the target under the cursor shows while dragging, and
// the drop copies into it.
class TestDragDrop final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void drops_data();
    void drops();
    void menuCopiesFolders_data();
    void menuCopiesFolders();

private:
    // Declared before m_f, so it is destroyed after it: a window that is still open never outlives
    // its server.
    SshdServer m_sshd;
    std::unique_ptr<WindowFixture> m_f;
    TestFolder m_desktop; // files a desktop file manager drags
};

namespace {

const QString siteID = QStringLiteral("C0FFEE00-0000-0000-0000-0000000000D0");

// Finds a row by the text in its first column. Returns an invalid index when no row matches, so
// callers check isValid() before using it.
QModelIndex rowNamed(const EntryTable* table, const QString& name)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    }
    return {};
}

} // namespace

void TestDragDrop::initTestCase()
{
    // Settings are isolated before a window exists. A failed server start skips the whole run,
    // because QSKIP in initTestCase() keeps the test functions from being called.
    TestSettings::isolate();
    Theme::apply(*qApp);
    if (!m_sshd.start())
        QSKIP(qPrintable(m_sshd.skipReason()));
    m_sshd.makeFolder(QStringLiteral("docs"));
    m_sshd.put(QStringLiteral("docs/inner.txt"), "inner");
    m_sshd.put(QStringLiteral("a.txt"), "alpha");
    // The 70000 bytes and the empty subfolder give the "pics" drop a larger file and a folder
    // without files to carry over.
    m_desktop.file(QStringLiteral("pics/x.bin"), randomBytes(70000));
    m_desktop.folder(QStringLiteral("pics/empty"));
    m_desktop.file(QStringLiteral("d.txt"), "delta");
}

void TestDragDrop::init()
{
    // The helper reports through m_f, so the next line checks both that a window was made and that
    // it is connected. Otherwise the test bodies would dereference a null fixture.
    openConnectedWindow(m_f, m_sshd, siteID);
    QVERIFY(m_f && m_f->store->connected());
}

void TestDragDrop::cleanup()
{
    // QtTest calls this after a failed test function too, so the next row does not inherit a
    // window in an odd state.
    m_f.reset();
}

void TestDragDrop::drops_data()
{
    QTest::addColumn<QString>("from");     // "local", "remote" or "desktop"
    QTest::addColumn<QString>("source");   // a row's name, or a desktop path
    QTest::addColumn<QString>("onto");     // the row dropped on; empty: below the rows
    QTest::addColumn<QString>("expected"); // a copied file, relative to the target side's folder
    QTest::addColumn<QByteArray>("bytes");

    // The expected bytes differ from the "alpha" in the server's own a.txt, so a copy of the wrong
    // a.txt would be noticed.
    QTest::newRow("local file onto a remote folder row") << "local"
                                                         << "a.txt"
                                                         << "docs"
                                                         << "docs/a.txt" << QByteArray("pelinor");
    QTest::newRow("remote folder onto a local folder row") << "remote"
                                                           << "docs"
                                                           << "sub"
                                                           << "sub/docs/inner.txt" << QByteArray("inner");
    QTest::newRow("remote folder onto the local pane") << "remote"
                                                       << "docs"
                                                       << ""
                                                       << "docs/inner.txt" << QByteArray("inner");
    // randomBytes(70000) is called here and again in initTestCase(). The row can pass only if both
    // calls give the same bytes.
    QTest::newRow("desktop folder onto the remote pane") << "desktop"
                                                         << "pics"
                                                         << ""
                                                         << "pics/x.bin" << randomBytes(70000);
    // A file row cannot hold a drop, so d.txt is expected in the pane's own folder, beside a.txt
    // and not below it.
    QTest::newRow("desktop file onto a remote file row") << "desktop"
                                                         << "d.txt"
                                                         << "a.txt"
                                                         << "d.txt" << QByteArray("delta");
}

void TestDragDrop::drops()
{
    QFETCH(QString, from);
    QFETCH(QString, source);
    QFETCH(QString, onto);
    QFETCH(QString, expected);
    QFETCH(QByteArray, bytes);

    auto* localTable = m_f->window->findChild<LocalPane*>()->findChild<EntryTable*>();
    auto* remoteTable = m_f->window->findChild<RemotePane*>()->findChild<EntryTable*>();
    // A desktop drag counts as an upload: only "remote" makes the local table the target.
    const bool upload = from != QLatin1String("remote");
    EntryTable* sourceTable = from == QLatin1String("local") ? localTable : remoteTable;
    EntryTable* target = upload ? remoteTable : localTable;

    // What the source table's rows carry when dragged, or what a file
    // manager carries.
    std::unique_ptr<QMimeData> data;
    if (from == QLatin1String("desktop")) {
        // The drag events only point to this data, so the unique_ptr keeps it alive until the
        // function ends.
        data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(m_desktop.filePath(source))});
    } else {
        const QModelIndex row = rowNamed(sourceTable, source);
        QVERIFY(row.isValid());
        QVERIFY(sourceTable->model()->flags(row) & Qt::ItemIsDragEnabled);
        // mimeData() hands a new object to the caller, which is why the pointer takes it over.
        data.reset(sourceTable->model()->mimeData({row}));
    }
    // A table takes only what the other side drags.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the result can be read on the next line. Desktop files go
    // through this check as well: the local table has to refuse them.
    QApplication::sendEvent(upload ? localTable->viewport() : remoteTable->viewport(), &refused);
    QVERIFY(!refused.isAccepted());

    const QModelIndex ontoRow = onto.isEmpty() ? QModelIndex() : rowNamed(target, onto);
    // Guards against a misspelled row name, which would otherwise turn silently into a drop below
    // the rows.
    QVERIFY(onto.isEmpty() || ontoRow.isValid());
    const QPoint below(20, target->viewport()->height() - 4);
    // The empty area exists only if the rows do not fill the viewport. If the listing grew too
    // long, this fails here instead of hitting a row by accident.
    QVERIFY(!target->indexAt(below).isValid());
    const QPoint at = onto.isEmpty() ? below : target->visualRect(ontoRow).center();
    const bool folderRow = ontoRow.isValid() && ontoRow.data(ItemRoles::isFolder).toBool();
    // Only a folder row yields an id. For "docs" the target is that row's id; for the file row
    // a.txt and for the empty area it is an empty string.
    const QString targetID = folderRow ? ontoRow.data(ItemRoles::id).toString() : QString();

    QDragEnterEvent enter(below, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    // dropTarget() has three states: no value when nothing is dragged over the table, an empty
    // string for the pane's own folder, and a row id for a folder in it. Entering below the rows
    // has to give the empty string.
    QCOMPARE(target->dropTarget(), std::optional<QString>(QString()));
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &move);
    QVERIFY(move.isAccepted());
    QCOMPARE(target->dropTarget(), std::optional<QString>(targetID));
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    // The drop ends the drag, so the highlighted target must be gone right away, before the copy
    // has finished.
    QVERIFY(!target->dropTarget());

    const QString root = upload ? m_sshd.localPath(m_sshd.remoteFolder()) : m_f->path(QString());
    const QString copied = root + QLatin1Char('/') + expected;
    // The file may exist while it is still being written, so its bytes are compared only after the
    // next wait. That wait alone would prove nothing, since all_of is true for an empty transfer
    // list.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copied), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(m_f->store->transfers().cbegin(), m_f->store->transfers().cend(),
                                         [](const TransferJob& j) { return j.state == TransferState::done; }),
                             30000);
    QCOMPARE(fileBytes(copied), bytes);
    if (from == QLatin1String("desktop") && source == QLatin1String("pics"))
        QVERIFY(QFileInfo(root + QStringLiteral("/pics/empty")).isDir());
}

void TestDragDrop::menuCopiesFolders_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected"); // a copied file, relative to the other side's folder
    QTest::newRow("上传 on a local folder") << true << "sub"
                                            << "sub/s.txt";
    QTest::newRow("下载 on a remote folder") << false << "docs"
                                             << "docs/inner.txt";
}

void TestDragDrop::menuCopiesFolders()
{
    QFETCH(bool, upload);
    QFETCH(QString, row);
    QFETCH(QString, expected);
    // Written after the window has listed its folder. That is enough, because the menu acts on the
    // "sub" row, which is already shown.
    writeFile(m_f->path(QStringLiteral("sub/s.txt")), "s");
    QWidget* pane = upload ? static_cast<QWidget*>(m_f->window->findChild<LocalPane*>())
                           : static_cast<QWidget*>(m_f->window->findChild<RemotePane*>());
    auto* table = pane->findChild<EntryTable*>();
    const QModelIndex index = rowNamed(table, row);
    QVERIFY(index.isValid());
    QVERIFY(chooseFromRowMenu(*m_f, table, index.row(),
                              upload ? QStringLiteral("上传") : QStringLiteral("下载")));

    const QString root = upload ? m_sshd.localPath(m_sshd.remoteFolder()) : m_f->path(QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root + QLatin1Char('/') + expected), 30000);
    // The isEmpty() test comes first because last() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->transfers().isEmpty() &&
                                 m_f->store->transfers().last().state == TransferState::done,
                             30000);
    // A folder copy is one job named after the folder with a slash, here "sub/" or "docs/", and
    // not after the file inside it.
    QCOMPARE(m_f->store->transfers().last().name, row + QLatin1Char('/'));
}

QTEST_MAIN(TestDragDrop)
#include "tst_dragdrop.moc"
