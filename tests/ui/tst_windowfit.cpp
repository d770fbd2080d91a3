#include "ConnectedWindow.h"
#include "SshdServer.h"
#include "ui/panes/EntryTable.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferList.h"
#include "ui/transfers/TransferSection.h"

#include <QScreen>

// The window on the screens of ui/screens/large-and-small.json: a large
// one, and 1280 by 720 at a scale of 1.5 and 1600 by 1000 at 2 (853 by 480
// and 800 by 500 logical pixels). Wherever it opens or moves to, the whole
// window lies on the screen and so does its least size; held at that size,
// the sidebar, both panes and the transfer section show side by side, and
// the tables and the transfer list show their first rows.
class TestWindowFit final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensWithinTheScreen_data();
    void opensWithinTheScreen();
    void movesWithTransfersShowing_data();
    void movesWithTransfersShowing();
};

namespace {

const QString siteID = QStringLiteral("F17F17F1-0000-0000-0000-000000000001");

QScreen* screenNamed(const QString& name)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto found =
        std::find_if(screens.begin(), screens.end(), [&](const QScreen* s) { return s->name() == name; });
    return found == screens.end() ? nullptr : *found;
}

QString text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3×%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The window lies on the screen, and so does its least size.
void verifyOnScreen(const AppWindow& window, const QScreen* screen)
{
    const QRect available = screen->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(text(window.frameGeometry()) + QStringLiteral(" on ") + text(available)));
    for (const QSize least : {window.minimumSize(), window.minimumSizeHint()})
        QVERIFY2(least.width() <= available.width() && least.height() <= available.height(),
                 qPrintable(QStringLiteral("least %1×%2").arg(least.width()).arg(least.height())));
}

// The view shows its first row whole.
void verifyFirstRowShows(const QAbstractItemView* view)
{
    QVERIFY(view->isVisible() && view->model()->rowCount() > 0);
    const QRect row = view->visualRect(view->model()->index(0, 0));
    QVERIFY2(view->viewport()->rect().contains(row), qPrintable(text(row)));
}

// Held at its least size, the window shows its parts whole, none over
// another, and each view its first row.
void verifyPartsAtLeastSize(AppWindow& window, const QList<const QAbstractItemView*>& views)
{
    window.resize(1, 1);
    QTRY_COMPARE(window.size(), window.minimumSize());
    const QList<QWidget*> parts = {window.findChild<SiteList*>(), window.findChild<LocalPane*>(),
                                   window.findChild<RemotePane*>(), window.findChild<TransferSection*>()};
    QList<QRect> taken;
    for (const QWidget* part : parts) {
        const QRect at(part->mapTo(&window, QPoint()), part->size());
        QVERIFY2(
            part->isVisible() && !at.isEmpty() && window.rect().contains(at),
            qPrintable(QString::fromLatin1(part->metaObject()->className()) + QLatin1Char(' ') + text(at)));
        for (const QRect& other : std::as_const(taken))
            QVERIFY2(!other.intersects(at), qPrintable(text(other) + QStringLiteral(" and ") + text(at)));
        taken << at;
    }
    for (const QAbstractItemView* view : views) {
        verifyFirstRowShows(view);
        if (QTest::currentTestFailed())
            return;
    }
}

} // namespace

void TestWindowFit::initTestCase()
{
    TestSettings::isolate();
    Theme::apply(*qApp);
    for (const char* name : {"large 1920x1200", "small 1280x720 at 1.5", "small 1600x1000 at 2"})
        QVERIFY2(screenNamed(QString::fromLatin1(name)), "run on ui/screens/large-and-small.json");
    QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("large 1920x1200"));
}

void TestWindowFit::opensWithinTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("fullSize"); // the full least sizes hold there
    QTest::newRow("1920 by 1200") << QStringLiteral("large 1920x1200") << true;
    QTest::newRow("1280 by 720 at 1.5") << QStringLiteral("small 1280x720 at 1.5") << false;
    QTest::newRow("1600 by 1000 at 2") << QStringLiteral("small 1600x1000 at 2") << false;
}

void TestWindowFit::opensWithinTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(bool, fullSize);
    QScreen* on = screenNamed(screen);
    WindowFixture f;
    f.window->setScreen(on);
    f.window->move(on->availableGeometry().topLeft());
    QVERIFY(f.show());
    QCOMPARE(f.window->screen(), on);
    verifyOnScreen(*f.window, on);
    if (QTest::currentTestFailed())
        return;

    verifyPartsAtLeastSize(*f.window, {f.window->findChild<LocalPane*>()->findChild<EntryTable*>()});
    if (QTest::currentTestFailed())
        return;
    const QSize content = f.window->centralWidget()->size();
    const QSize pane = f.window->findChild<LocalPane*>()->size();
    QCOMPARE(content.width() >= 980 && content.height() >= 620, fullSize);
    QCOMPARE(pane.width() >= 380 && pane.height() >= 320, fullSize);
}

void TestWindowFit::movesWithTransfersShowing_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("1280 by 720 at 1.5") << QStringLiteral("small 1280x720 at 1.5");
    QTest::newRow("1600 by 1000 at 2") << QStringLiteral("small 1600x1000 at 2");
}

void TestWindowFit::movesWithTransfersShowing()
{
    // Opened on the large screen with two finished downloads listed, then
    // moved to a small one: it shrinks to fit there.
    QFETCH(QString, screen);
    SshdServer sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.skipReason()));
    sshd.put(QStringLiteral("第一.txt"), "one");
    sshd.put(QStringLiteral("第二.txt"), "two");
    std::unique_ptr<WindowFixture> f;
    openConnectedWindow(f, sshd, siteID);
    QVERIFY(f && f->store->connected());
    auto* remote = f->window->findChild<RemotePane*>();
    auto* table = remote->findChild<EntryTable*>();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(f->store->remoteSelection().size(), 2);
    QTest::mouseClick(barButton(remote, QStringLiteral("下载")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f->store->transfers().size(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!f->store->busy() && f->store->transfers().at(0).state == TransferState::done &&
                                 f->store->transfers().at(1).state == TransferState::done,
                             30000);

    QScreen* to = screenNamed(screen);
    f->window->move(to->availableGeometry().topLeft());
    QTRY_COMPARE(f->window->screen(), to);
    QTRY_VERIFY(to->availableGeometry().contains(f->window->frameGeometry()));
    verifyOnScreen(*f->window, to);
    if (QTest::currentTestFailed())
        return;
    verifyPartsAtLeastSize(*f->window,
                           {f->window->findChild<LocalPane*>()->findChild<EntryTable*>(), table,
                            f->window->findChild<TransferSection*>()->findChild<TransferList*>()});
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
