/*
 * Opens the speed limit dialog from a site's menu and from the window's menu, types limits and
 * checks what Store then holds. Limits are kept under a site's id, and under the empty id for
 * every site, so each test also checks that the other entry stayed unlimited. openDialog() waits
 * until the dialog is visible, and fields() gives its two inputs from top to bottom, in the order
 * of the values in SpeedLimits.
 */
#include "WindowFixture.h"
#include "ui/sites/SiteList.h"
#include "ui/sites/SpeedLimitDialog.h"
#include "ui/theme/Theme.h"

#include <QLineEdit>
#include <QListView>
#include <QMenuBar>

// "限速…": from a site's menu it edits that site's limits, from the window's
// 连接 menu every site's; the fields count in KB/s, empty is no limit.
class TestSpeedLimitDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestSettings::isolate();
        Theme::apply(*qApp);
    }
    void siteMenuEditsTheSitesLimits();
    void windowMenuEditsEverySitesLimits();

private:
    // The dialog open now, once it is shown.
    static SpeedLimitDialog* openDialog(const AppWindow& window)
    {
        SpeedLimitDialog* dialog = nullptr;
        // Looked up anew at each try, because the dialog may not exist yet when the wait begins;
        // on a timeout the caller gets null.
        const bool shown = QTest::qWaitFor([&] {
            dialog = window.findChild<SpeedLimitDialog*>();
            return dialog && dialog->isVisible();
        });
        return shown ? dialog : nullptr;
    }
    static QList<QLineEdit*> fields(const SpeedLimitDialog* dialog)
    {
        QList<QLineEdit*> all = dialog->findChildren<QLineEdit*>();
        // Sorted by height in the window, as findChildren() knows nothing of the layout.
        std::sort(all.begin(), all.end(), [](QLineEdit* a, QLineEdit* b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        return all;
    }
};

namespace {

const QString siteA = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

} // namespace

void TestSpeedLimitDialog::siteMenuEditsTheSitesLimits()
{
    WindowFixture f({testSite(siteA, QStringLiteral("备份机"))}, siteA);
    QVERIFY(f.show());
    QListView* list = f.window->findChild<SiteList*>()->list();
    // Two rounds on one window: the first sets 512, the second empties the field and so takes the
    // limit away.
    for (const QString& download : {QStringLiteral("512"), QString()}) {
        const QRect row = list->visualRect(list->model()->index(0, 0));
        QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, row.center()));
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* limits = menu->actions().last();
        QCOMPARE(limits->text(), QStringLiteral("限速…"));
        // Closed first, so that no popup holds the input when the dialog opens.
        menu->close();
        limits->trigger();

        SpeedLimitDialog* dialog = openDialog(*f.window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("限速：备份机"));
        const QList<QLineEdit*> rows = fields(dialog);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->placeholderText(), QStringLiteral("不限"));
        // Shown as stored: the second round opens on the first one's 512.
        QCOMPARE(rows.at(1)->text(), download.isEmpty() ? QStringLiteral("512") : QString());
        rows.at(1)->clear();
        QTest::keyClicks(rows.at(1), download);
        QTest::keyClicks(rows.at(0), QStringLiteral("x")); // letters are refused
        QCOMPARE(rows.at(0)->text(), QString());
        dialog->accept();
        // The old dialog must be gone before the next round, or openDialog() could find it instead
        // of the new one.
        QTRY_VERIFY(!f.window->findChild<SpeedLimitDialog*>());
        // 512 KB/s is stored as 512 * 1024 = 524288 bytes; an empty field is stored as 0.
        QCOMPARE(f.store->speedLimitsOf(siteA), (SpeedLimits{0, download.isEmpty() ? 0 : 512 * 1024}));
        QCOMPARE(f.store->sites().first().speedLimits, f.store->speedLimitsOf(siteA));
        // The empty id stands for every site, whose limits a single site's dialog leaves alone.
        QCOMPARE(f.store->speedLimitsOf({}), SpeedLimits{});
    }
}

void TestSpeedLimitDialog::windowMenuEditsEverySitesLimits()
{
    WindowFixture f({testSite(siteA, QStringLiteral("备份机"))}, siteA);
    QVERIFY(f.show());
    QAction* limits = nullptr;
    // Found by its texts, so the places of the menu and the item in the bar do not matter.
    for (QAction* menu : f.window->menuBar()->actions()) {
        if (menu->text() != QStringLiteral("连接"))
            continue;
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == QStringLiteral("限速…"))
                limits = item;
        }
    }
    QVERIFY(limits);
    limits->trigger();
    SpeedLimitDialog* dialog = openDialog(*f.window);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("限速"));
    QTest::keyClicks(fields(dialog).at(0), QStringLiteral("1024"));
    dialog->accept();
    // 1024 KB/s in the first field is 1024 * 1024 = 1 << 20 bytes; the field left empty gives 0.
    QCOMPARE(f.store->speedLimitsOf({}), (SpeedLimits{1 << 20, 0}));
    QCOMPARE(f.store->speedLimitsOf(siteA), SpeedLimits{});
    // Not connected: what is in force is every site's.
    QCOMPARE(f.store->speedLimits(), (SpeedLimits{1 << 20, 0}));
    f.store->setSpeedLimits({}, {});
}

QTEST_MAIN(TestSpeedLimitDialog)
#include "tst_speedlimitdialog.moc"
