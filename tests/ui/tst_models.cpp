/*
 * Feeds the item models of sites, folder entries and transfers through their setters and reads the
 * result back by row, column and role, without a window. Where a model is filled, a
 * QAbstractItemModelTester is attached first, so a change made without the proper signals fails
 * the running test. Signal spies are created after the starting data is set and so count the later
 * changes alone. The site row delegate is checked as well, by size and by painted pixels.
 */
#include "ui/panes/EntryTableModel.h"
#include "ui/sites/SiteListModel.h"
#include "ui/sites/SiteRowDelegate.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/widgets/ItemRoles.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimeZone>

// The item models the window's lists and tables draw from.
class TestModels final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void siteRows();
    void siteRowMarks();
    void entryCells();
    void sortColumns();
    void transferProgress_data();
    void transferProgress();
    void transferUpdatesInPlace();
    void transferListReplaced();
};

namespace {

// The values follow the order of Site's fields, so a field added in the middle there shifts them
// here. Host key checks are left on; siteRowMarks turns them off on its own copy.
Site site(const QString& id, const QString& name, const QString& host, qint64 port)
{
    return Site{id, name, host, port, QStringLiteral("u"), false, QString()};
}

// The name is the id with ".bin" added, so a test can tell whether a cell shows the name or the
// id.
TransferJob job(const QString& id, qint64 done, qint64 total, TransferState state,
                TransferKind kind = TransferKind::download)
{
    return TransferJob{id, id + QStringLiteral(".bin"), kind, done, total, state};
}

// A row or column outside the model gives an invalid index and with it an empty value, so a wrong
// position shows up as a failed comparison and not as a crash.
QVariant cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.index(row, column).data(role);
}

} // namespace

void TestModels::siteRows()
{
    SiteListModel model;
    // Attached before the first setSites so that it sees that change too. In this mode it reports
    // a broken model as a failure of the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The second name is two blanks rather than empty, so a plain test for an empty string would
    // not catch it.
    model.setSites({site(QStringLiteral("A"), QStringLiteral("家里 NAS"), QStringLiteral("nas.local"), 22),
                    site(QStringLiteral("B"), QStringLiteral("  "), QStringLiteral("10.0.0.5"), 2222)});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(cell(model, 0, 0).toString(), QStringLiteral("家里 NAS"));
    QCOMPARE(cell(model, 0, 0, SiteListModel::endpointRole).toString(), QStringLiteral("SFTP  nas.local:22"));
    // A blank name shows the host; the endpoint carries the port.
    QCOMPARE(cell(model, 1, 0).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(cell(model, 1, 0, SiteListModel::endpointRole).toString(),
             QStringLiteral("SFTP  10.0.0.5:2222"));
    QCOMPARE(cell(model, 1, 0, ItemRoles::id).toString(), QStringLiteral("B"));
    model.setSites({});
    QCOMPARE(model.rowCount(), 0);
}

void TestModels::siteRowMarks()
{
    // A site that skips host key checks says so under its address; the
    // connected site is marked too.
    SiteListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Same name and host as the other site, so that the two rows differ in the mark alone when
    // they are drawn below.
    Site careless = site(QStringLiteral("B"), QStringLiteral("测试机"), QStringLiteral("10.0.0.5"), 22);
    careless.allowInsecure = true;
    model.setSites(
        {site(QStringLiteral("A"), QStringLiteral("测试机"), QStringLiteral("10.0.0.5"), 22), careless});
    QVERIFY(!cell(model, 0, 0, SiteListModel::insecureRole).toBool());
    QVERIFY(cell(model, 1, 0, SiteListModel::insecureRole).toBool());
    // A null value, not an empty text: an ordinary site has no tooltip.
    QVERIFY(cell(model, 0, 0, Qt::ToolTipRole).isNull());
    QCOMPARE(cell(model, 1, 0, Qt::ToolTipRole).toString(), QStringLiteral("不校验主机密钥"));
    QCOMPARE(SiteRowDelegate::insecureText(), QStringLiteral("不校验主机密钥"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setConnectedID(QStringLiteral("B"));
    // No site was connected before, so one row changes and one signal is due.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!cell(model, 0, 0, SiteListModel::connectedRole).toBool());
    QVERIFY(cell(model, 1, 0, SiteListModel::connectedRole).toBool());

    // Drawn: the same row with the mark is a line taller and differs in that
    // line only.
    SiteRowDelegate delegate;
    QStyleOptionViewItem option;
    option.palette = Theme::palette();
    const QSize plain = delegate.sizeHint(option, model.index(0));
    const QSize marked = delegate.sizeHint(option, model.index(1));
    // The mark adds one line in the small meta font and 4 pixels of space; the delegate's layout
    // and this sum have to change together.
    QCOMPARE(marked.height(), plain.height() + QFontMetrics(Theme::meta()).height() + 4);
    // The connected mark would make the rows differ as well, so it is taken away before they are
    // drawn.
    model.setConnectedID(QString());
    const auto draw = [&](int row) {
        // Both rows are drawn at the taller height, since images of different sizes would count as
        // different whatever they show.
        QImage image(240, marked.height(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels. Without the fill, the comparison could differ where
        // the delegate paints nothing.
        image.fill(Theme::bg());
        QPainter painter(&image);
        option.rect = QRect(0, 0, 240, marked.height());
        delegate.paint(&painter, option, model.index(row));
        return image;
    };
    const QImage withMark = draw(1);
    const QImage without = draw(0);
    // Compares the rows down to 8 pixels above the bottom of a plain one; the mark has to stay
    // below that.
    QCOMPARE(withMark.copy(0, 0, 240, plain.height() - 8), without.copy(0, 0, 240, plain.height() - 8));
    // Guards against a mark that takes up room but is not painted.
    QVERIFY(withMark != without);
}

void TestModels::entryCells()
{
    EntryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The date cell is expected to read 14:05, the clock time in this zone.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5), QTimeZone("Asia/Shanghai"));
    RemoteItem owned{QStringLiteral("docs"), QStringLiteral("/srv/docs"), true, 4096, when};
    // Octal: 4 is the set-user-ID bit, 7 gives the owner rwx, 5 the group r-x, 0 the others
    // nothing. The bit turns the owner's x into s, hence "rwsr-x---" below.
    owned.permissions = 04750;
    owned.owner = QStringLiteral("alice");
    owned.group = QStringLiteral("staff");
    model.setEntries(QList<RemoteItem>{
        owned,
        RemoteItem{QStringLiteral("a.txt"), QStringLiteral("/srv/a.txt"), false, 1536, when},
        RemoteItem{QStringLiteral("b.txt"), QStringLiteral("/srv/b.txt"), false, 12, std::nullopt},
    });
    // The model has all five columns, the optional ones included, whether or not a table shows
    // them.
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("名称"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("大小"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("修改时间"));
    QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("权限"));
    QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("所有者/组"));
    // The optional columns: the mode as ls writes it, owner and group; dashes when the server tells neither.
    QCOMPARE(cell(model, 0, 3).toString(), QStringLiteral("rwsr-x---"));
    QCOMPARE(cell(model, 0, 4).toString(), QStringLiteral("alice/staff"));
    // Neither permissions nor owners were set for a.txt, which stands for a server that does not
    // report them.
    QCOMPARE(cell(model, 1, 3).toString(), QStringLiteral("—"));
    QCOMPARE(cell(model, 1, 4).toString(), QStringLiteral("—"));

    // A folder's size is a dash whatever it holds; a missing date is a dash.
    QCOMPARE(cell(model, 0, 1).toString(), QStringLiteral("—"));
    // 1536 / 1024 = 1.5. The folder above has a size of 4096 and still shows a dash, so the dash
    // depends on the kind of entry and not on a size of 0.
    QCOMPARE(cell(model, 1, 1).toString(), QStringLiteral("1.5 KB"));
    QCOMPARE(cell(model, 1, 2).toString(), QStringLiteral("2024-03-09 14:05"));
    QCOMPARE(cell(model, 2, 2).toString(), QStringLiteral("—"));
    QCOMPARE(cell(model, 1, 0, ItemRoles::id).toString(), QStringLiteral("/srv/a.txt"));
    QVERIFY(cell(model, 0, 0, Qt::DecorationRole).canConvert<QIcon>());
    // The icon belongs to the name column; other cells must answer with no value at all.
    QVERIFY(!cell(model, 0, 1, Qt::DecorationRole).isValid());

    // Local entries are identified by their file path.
    model.setEntries(
        QList<LocalItem>{LocalItem{QStringLiteral("/tmp/x/f.txt"), QStringLiteral("f.txt"), false, 0, when}});
    // The local entry replaces the three remote ones instead of joining them.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(model, 0, 0, ItemRoles::id).toString(), QStringLiteral("/tmp/x/f.txt"));
    // A file of no bytes has a known size, so it shows 0 and not the dash used for folders.
    QCOMPARE(cell(model, 0, 1).toString(), QStringLiteral("0 B"));
}

void TestModels::sortColumns()
{
    // Each column title stands for one order, up or down; none for the listing's own.
    QCOMPARE(EntryTableModel::sortColumn(EntrySort()), -1);
    QCOMPARE(EntryTableModel::sortOf(-1, Qt::AscendingOrder), EntrySort());
    // Name, size and date are the sortable columns and come first, so dateColumn is the upper end.
    // Each goes to a sort and back and must keep its column and direction.
    for (int column = 0; column <= EntryTableModel::dateColumn; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const EntrySort sort = EntryTableModel::sortOf(column, order);
            QCOMPARE(EntryTableModel::sortColumn(sort), column);
            QCOMPARE(sort.descending, order == Qt::DescendingOrder);
        }
    }
    // The round trip would also pass if two keys were swapped in both directions, so one column is
    // tied to its key here.
    QCOMPARE(EntryTableModel::sortOf(EntryTableModel::sizeColumn, Qt::DescendingOrder).key,
             EntrySort::Key::size);
    // The optional columns sort by nothing.
    QVERIFY(!EntryTableModel::sortable(EntryTableModel::permissionsColumn));
    QVERIFY(!EntryTableModel::sortable(EntryTableModel::ownersColumn));
}

void TestModels::transferProgress_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<TransferState>("state");
    QTest::addColumn<double>("fill");
    QTest::addColumn<QString>("doneText");
    // 1536 / 4096 = 0.375, and 1536 / 1024 = 1.5 for the text.
    QTest::newRow("running 1536 of 4096")
        << qint64(1536) << qint64(4096) << TransferState::running << 0.375 << QStringLiteral("1.5 KB");
    // 5000 / 4096 is about 1.22 and is cut to 1.0, so the bar cannot run past its end. The text
    // keeps the real count: 5000 / 1024 = 4.88, shown as 4.9.
    QTest::newRow("more than the total")
        << qint64(5000) << qint64(4096) << TransferState::running << 1.0 << QStringLiteral("4.9 KB");
    // A total of 0 cannot be divided by, so the state decides: full once done, empty while running
    // or after a failure.
    QTest::newRow("empty file running")
        << qint64(0) << qint64(0) << TransferState::running << 0.0 << QStringLiteral("0 B");
    QTest::newRow("empty file done") << qint64(0) << qint64(0) << TransferState::done << 1.0
                                     << QStringLiteral("0 B");
    QTest::newRow("empty file failed")
        << qint64(0) << qint64(0) << TransferState::failed << 0.0 << QStringLiteral("0 B");
    QTest::newRow("failed halfway keeps its fill")
        << qint64(2048) << qint64(4096) << TransferState::failed << 0.5 << QStringLiteral("2.0 KB");
}

void TestModels::transferProgress()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(TransferState, state);
    QFETCH(double, fill);
    QFETCH(QString, doneText);
    TransferListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setJobs({job(QStringLiteral("j"), done, total, state, TransferKind::upload)});
    // The expected fills are 0, 1 or sums of powers of two, which a double holds exactly, so no
    // tolerance has to be chosen.
    QCOMPARE(cell(model, 0, 0, TransferListModel::progressRole).toDouble(), fill);
    QCOMPARE(cell(model, 0, 0, TransferListModel::doneTextRole).toString(), doneText);
    QCOMPARE(cell(model, 0, 0, TransferListModel::failedRole).toBool(), state == TransferState::failed);
    QCOMPARE(cell(model, 0, 0, TransferListModel::uploadRole).toBool(), true);
}

void TestModels::transferUpdatesInPlace()
{
    TransferListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const TransferJob older = job(QStringLiteral("old"), 0, 4096, TransferState::running);
    model.setJobs({older});

    // Set up after the first setJobs, whose reset would otherwise be counted below.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const TransferJob newer = job(QStringLiteral("new"), 0, 10, TransferState::running);
    model.addJob(newer);
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row, so this is the
    // first row.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0); // at the top
    QCOMPARE(changed.count(), 0);

    // A growing byte count changes only its own row.
    TransferJob progressed = older;
    progressed.doneBytes = 1536;
    // The older job has moved to row 1, because the newer one was put in above it. Callers must
    // pass the present row.
    model.changeJob(1, progressed);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(cell(model, 1, 0, TransferListModel::progressRole).toDouble(), 0.375);
    // Neither step may reset the model: a reset makes attached views drop their selection and
    // current row, which must not happen at every progress report.
    QCOMPARE(reset.count(), 0);
}

void TestModels::transferListReplaced()
{
    TransferListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setJobs({job(QStringLiteral("a"), 0, 1, TransferState::running),
                   job(QStringLiteral("b"), 0, 1, TransferState::running)});
    // A whole new list resets the model.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setJobs({job(QStringLiteral("c"), 0, 1, TransferState::done)});
    // One reset covers the whole change from two jobs to one, with no separate removals and
    // insertions.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(model, 0, 0).toString(), QStringLiteral("c.bin"));
}

// Font metrics, icons and painted text need a GUI application object, which this macro creates
// before the tests run.
QTEST_MAIN(TestModels)
#include "tst_models.moc"
